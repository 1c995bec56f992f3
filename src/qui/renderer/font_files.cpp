/*
 * Places three font files in the program's read-only data when it is assembled and builds the
 * style fonts from them. Each file lies between a start and an end symbol, which the lookup by
 * name turns into a span; that span goes to `font_init` for each style slot, so the fonts load
 * from memory.
 */
#include "qui/renderer/font_files.h"

#include "qui/renderer/renderer.h"

// The font files, assembled in as read-only data with their end markers.
#define QUI_EMBED_FONT(symbol, file)                                  \
    asm(".section .rodata\n"                                          \
        ".balign 16\n"                                                \
        ".globl " #symbol "\n" #symbol ":\n"                          \
        ".incbin \"" QUI_FONT_DIR "/" file "\"\n"                     \
        ".globl " #symbol "_end\n" #symbol "_end:\n"                  \
        ".previous\n");                                               \
    extern "C" const unsigned char symbol[];                          \
    extern "C" const unsigned char symbol##_end[];

QUI_EMBED_FONT(qui_font_roboto_medium, "Roboto-Medium.ttf")
QUI_EMBED_FONT(qui_font_roboto_bold, "Roboto-Bold.ttf")
QUI_EMBED_FONT(qui_font_roboto_mono_medium, "RobotoMono-Medium.ttf")

namespace qui::renderer {

std::span<const u8> embedded_font_file(std::string_view name) {
    // The end label sits just past the last byte, so the span's length is the file's size.
    if (name == "Roboto-Medium.ttf") return {qui_font_roboto_medium, qui_font_roboto_medium_end};
    if (name == "Roboto-Bold.ttf") return {qui_font_roboto_bold, qui_font_roboto_bold_end};
    if (name == "RobotoMono-Medium.ttf") return {qui_font_roboto_mono_medium, qui_font_roboto_mono_medium_end};
    return {};
}

bool create_style_fonts(Renderer& renderer, std::span<const i64, style_font_count> sizes,
                        std::span<Font*, style_font_count> fonts) {
    bool ok = true;
    for (int i = 0; i < style_font_count; ++i) {
        fonts[usize(i)] = font_init(renderer, style_font_path, style_font_files[i], sizes[usize(i)],
                                    embedded_font_file(style_font_files[i]));
        // A failed slot does not end the loop: the later slots are still filled, and `ok` stays
        // false once it is cleared.
        ok = ok && fonts[usize(i)] != nullptr;
    }
    return ok;
}

}  // namespace qui::renderer
