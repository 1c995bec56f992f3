// The built-in default project, linked in as read-only data from assets/projects (written by
// tools/default_project).
#include "relvyn/project.h"

// Puts the file's bytes in read-only data between two labels, the second named symbol_end. The C
// linkage keeps the declared names equal to the assembler's labels, and .previous returns to the
// section in use before, so whatever follows is not emitted into .rodata.
#define RELVYN_EMBED_FILE(symbol, file)                               \
    asm(".section .rodata\n"                                          \
        ".balign 16\n"                                                \
        ".globl " #symbol "\n" #symbol ":\n"                          \
        ".incbin \"" RELVYN_ASSET_DIR "/" file "\"\n"                 \
        ".globl " #symbol "_end\n" #symbol "_end:\n"                  \
        ".previous\n");                                               \
    extern "C" const unsigned char symbol[];                          \
    extern "C" const unsigned char symbol##_end[];

RELVYN_EMBED_FILE(relvyn_default_project, "projects/default_project.relvyn")

namespace relvyn {

// The end label lies one past the last byte, so the span's length is the file's size with no
// terminator added.
std::span<const u8> builtin_default_project_bytes() { return {relvyn_default_project, relvyn_default_project_end}; }

}  // namespace relvyn
