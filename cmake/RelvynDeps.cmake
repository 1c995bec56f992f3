# System libraries, all from Debian packages (tools/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# JSON reader of the home screen's video lists (header-only; one source file includes it).
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SDL2 REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)   # the C core library is OpenEXRCore inside it
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(BLOSC REQUIRED IMPORTED_TARGET blosc)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)   # Unicode simple case mappings of the UI text code
# stb is header-only (libstb-dev); include as <stb/stb_image.h>. Exactly one source per program
# defines the STB_*_IMPLEMENTATION macros. stb_image.h itself is the program's copy in third_party/stb,
# which the qam library puts in front of this folder (src/qam/CMakeLists.txt).
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
