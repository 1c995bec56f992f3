#pragma once
// Links a file of assets/ into the program as read-only data: `symbol` is its first byte and
// `symbol_end` the byte after its last. The including source needs RELVYN_ASSET_DIR defined (and the
// file named in its OBJECT_DEPENDS, so the object is rebuilt when the file changes).
#define RELVYN_EMBED_FILE(symbol, file)                               \
    asm(".section .rodata\n"                                          \
        ".balign 16\n"                                                \
        ".globl " #symbol "\n" #symbol ":\n"                          \
        ".incbin \"" RELVYN_ASSET_DIR "/" file "\"\n"                 \
        ".globl " #symbol "_end\n" #symbol "_end:\n"                  \
        ".previous\n");                                               \
    extern "C" const unsigned char symbol[];                          \
    extern "C" const unsigned char symbol##_end[];
