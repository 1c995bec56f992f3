#pragma once
// A renderer whose back end counts texture calls (otherwise the "null" back end's behaviour), the committed
// UI fonts, and an independent FreeType face for reading expected metrics.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <string>
#include <vector>

#include "qui/renderer/font_files.h"
#include "qui/renderer/renderer.h"

namespace qui_test {

using namespace qui::renderer;

// Texture calls seen by the counting back end; textures are numbered from 1 in creation order.
struct Texture_Calls {
    int created = 0;
    int destroyed = 0;
    std::map<uintptr_t, int> updates;  // per texture
    std::vector<uintptr_t> referenced;  // this frame's list: id 2 + i
};

inline Texture_Calls texture_calls;

inline const Backend counting_backend = [] {
    Backend b = null_backend;
    b.texture_create = [](void*, Texture_Filter, Texture_Wrap, std::string_view, const Image&) {
        return Texture_Create_Result{reinterpret_cast<Texture>(uintptr_t(++texture_calls.created)), true};
    };
    b.texture_destroy = [](void*, Texture) { ++texture_calls.destroyed; };
    b.texture_update = [](void*, Texture t, const Image&) { ++texture_calls.updates[reinterpret_cast<uintptr_t>(t)]; };
    b.texture_reference = [](void*, Texture t) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(t);
        for (usize i = 0; i < texture_calls.referenced.size(); ++i)
            if (texture_calls.referenced[i] == v) return Texture_Id_Result{Texture_Id(2 + i), true};
        texture_calls.referenced.push_back(v);
        return Texture_Id_Result{Texture_Id(1 + texture_calls.referenced.size()), true};
    };
    return b;
}();

// Collects the calling thread's log lines while it lives.
struct Log_Capture {
    std::vector<std::string> lines;
    core::Logger saved = core::context().logger;
    Log_Capture() {
        core::context().logger = core::Logger{
            [](void* d, core::Logger_Level, std::string_view t, core::Logger_Options, const std::source_location&) {
                static_cast<std::vector<std::string>*>(d)->emplace_back(t);
            },
            &lines, core::Debug, {}};
    }
    ~Log_Capture() { core::context().logger = saved; }
    Log_Capture(const Log_Capture&) = delete;
    Log_Capture& operator=(const Log_Capture&) = delete;
};

class Font_Test : public ::testing::Test {
protected:
    void SetUp() override {
        texture_calls = {};
        Backend_Options options;
        options.backend = "null";
        ASSERT_TRUE(init(r, options));
        r.backend = &counting_backend;
        r.font_library.atlas_width = 256;  // small atlases keep the tests fast
        r.font_library.atlas_height = 256;
        reset_draw_list(*r.draw_list);
    }
    void TearDown() override { fini(r); }

    Font* load(std::string_view file, i64 size) {
        return font_init(r, "fonts", file, size, embedded_font_file(file));
    }

    Renderer r;
};

// An independent FreeType face on a committed font file, for expected advances and kerning.
class Reference_Face {
public:
    Reference_Face(const char* file, int pixels) {
        FT_Init_FreeType(&lib_);
        const std::string path = (std::filesystem::path(RELVYN_SOURCE_DIR "/assets/fonts") / file).string();
        ok_ = FT_New_Face(lib_, path.c_str(), 0, &face_) == 0 && FT_Set_Pixel_Sizes(face_, 0, FT_UInt(pixels)) == 0;
    }
    ~Reference_Face() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    bool ok() const { return ok_; }
    FT_Face face() const { return face_; }
    static f32 fixed(FT_Pos v) { return f32(v) / 64.0f; }
    f32 advance(u32 rune) const {
        FT_Load_Char(face_, rune, FT_LOAD_DEFAULT);
        return fixed(face_->glyph->metrics.horiAdvance);
    }
    f32 kerning_x(u32 a, u32 b) const {
        if (!FT_HAS_KERNING(face_)) return 0;
        FT_Vector v{};
        FT_Get_Kerning(face_, FT_Get_Char_Index(face_, a), FT_Get_Char_Index(face_, b), FT_KERNING_DEFAULT, &v);
        return fixed(v.x);
    }
    // The width of a run of ASCII runes: advances plus kerning between neighbours.
    f32 width(std::string_view ascii) const {
        f32 sum = 0;
        for (usize i = 0; i < ascii.size(); ++i) {
            sum += advance(u8(ascii[i]));
            if (i > 0) sum += kerning_x(u8(ascii[i - 1]), u8(ascii[i]));
        }
        return sum;
    }
    u32 index(u32 rune) const { return FT_Get_Char_Index(face_, rune); }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

}  // namespace qui_test
