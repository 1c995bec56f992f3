# The fuzz build (RELVYN_FUZZ): clang, libFuzzer's coverage in every package, AddressSanitizer and
# UndefinedBehaviorSanitizer, line tables for the reports.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "RELVYN_FUZZ needs clang and libFuzzer: configure with CC=clang CXX=clang++ (tools/fuzz.sh does)")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -std=c++20)
check_cxx_source_compiles("#include <source_location>
int main() { return int(std::source_location::current().line()); }" RELVYN_HAS_SOURCE_LOCATION)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT RELVYN_HAS_SOURCE_LOCATION)
  # clang before 15 lacks the builtin libstdc++'s std::source_location is made of.
  # (The header is empty for C.)
  add_compile_options(-include${CMAKE_SOURCE_DIR}/fuzz/source_location.h)
endif()

set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles("#include <cstddef>
#include <cstdint>
extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }" RELVYN_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT RELVYN_HAS_LIBFUZZER)
  message(FATAL_ERROR "clang cannot link libFuzzer here: install its runtime (Debian: libclang-rt-14-dev)")
endif()

# For the packages and the drivers, not for the build-time generators.
macro(relvyn_fuzz_instrument)
  add_compile_options(-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endmacro()
