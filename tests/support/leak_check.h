#pragma once
// Leak checking in tests that run the system's GL driver.
//
// The driver and the window-system libraries allocate memory they never free (caches, JIT state,
// per-display records); tools/lsan.supp names those libraries. A suppression matches a frame by its
// module, so the libraries must still be mapped when LeakSanitizer reports at exit: SDL unloads the GL
// library when its video subsystem quits, and a frame inside an unloaded library has no module (or,
// worse, the module that was mapped at that address since). `pin_loaded_libraries` keeps every
// library loaded so far in memory until the process ends.

namespace test_support {

// Marks every shared library loaded so far as never to be unloaded. Call it once the GL context
// exists (the driver is loaded by then); calling it again is harmless.
void pin_loaded_libraries();

}  // namespace test_support
