#pragma once
// The style: pixel sizes, colours and fonts by id, the UI scale, the `Unit` in which callers give sizes,
// the override stacks and the reloading of fonts whose size changed.
#include <array>
#include <string_view>

#include "core/types.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"

namespace qui {

struct Context;
using renderer::Color;
using renderer::Font;

inline constexpr int size_id_count = 26;
inline constexpr int color_id_count = 90;
inline constexpr int font_id_count = 11;

enum class Size_Id : i64 {
    Padding_X,
    Padding_Y,
    Spacing_X,
    Spacing_Y,
    Divider,
    Content_Padding_X,
    Content_Padding_Y,
    Corner_Radius,
    Corner_Radius2,
    Height,
    Menu_Item_Height,
    Header_Height,
    Title_Height,
    Title_Padding_X,
    Width,
    Min_Tab_Width,
    Max_Tab_Width,
    Node_Width,
    Label_Width,
    Param_Width,
    Param_Width2,
    Scrollbar_Size,
    Checkbox_Size,
    Window_Resize_Size,
    Treenode_Indent,
    Tool_Button_Size,
};

enum class Color_Id : i64 {
    Text,
    Text_Header,
    Text_Dim,
    Text_Highlight,
    Dimmer,
    Background,
    Background2,
    Background3,
    Background4,
    Node_Background,
    Node_Background_Previz,
    Disabled_Node_Background,
    Group_Header,
    Header_Background,
    Tooltip_Background,
    Treenode_Background,
    Modal_Background,
    Selection_Background,
    Selection_Border,
    Selected,
    Divider,
    Widget,
    Textbox_Background,
    Widget_Highlight,
    Widget_Highlight2,
    Widget_Selected,
    Viewport_Widget,
    Viewport_Widget_Highlight,
    Grid_Line,
    Grid_Dot,
    Accent,
    Dynamic_Accent,
    Locked,
    Favorite,
    Settings_Icon,
    Record,
    Error,
    Attention,
    Success,
    White,
    Black,
    Axis_X,
    Axis_Y,
    Axis_Z,
    Icon1,
    Icon2,
    Icon3,
    Icon_Disk,
    Icon_Twitter,
    Icon_Facebook,
    Icon_Youtube,
    Icon_Linkedin,
    Community,
    Panel_Icon,
    Node_Primitive1,
    Node_Primitive2,
    Node_Primitive3,
    Node_Forces,
    Node_Camera,
    Node_Collider_Red,
    Node_Collider_Green,
    Node_Collider_Blue,
    Node_Light1,
    Node_Light2,
    Node_Light3,
    Node_Emitter,
    Node_Particles_Emitter,
    Node_Volume,
    Node_Particles_Manager,
    Node_Render,
    Node_Ground,
    Node_Sky,
    Node_Simulation,
    Node_Gradient,
    Node_Curve,
    Node_Import,
    Node_Export,
    Node_Grey_Color,
    Pin_Heightmap,
    Pin_Mask,
    Pin_Domain,
    Pin_Color,
    Node_Generator,
    Node_Modifier,
    Node_Filter,
    Node_Mask,
    Node_Lighting,
    Node_Renderer,
    Node_Color,
    Node_Warp,
};

enum class Font_Id : i64 {
    Font,
    Font_Bold,
    Font2,
    Font2_Bold,
    Font_Small,
    Font_Small_Bold,
    Font_Large,
    Font_Large_Bold,
    Font_Huge,
    Font_Huge_Bold,
    Font_Mono,
};

// The defaults at scale 1.0, in id order.
inline constexpr i32 default_sizes[size_id_count] = {8, 8, 8, 8, 1, 24, 24, 4, 8, 22, 26, 62, 32, 16, 145, 100, 160, 125, 90, 120, 0, 17, 13, 4, 6, 36};

inline constexpr i64 default_font_sizes[font_id_count] = {12, 12, 14, 14, 11, 11, 18, 18, 24, 24, 12};
inline constexpr renderer::Color default_colors[color_id_count] = {
    {255, 254, 254, 214},  // Text
    {255, 254, 254, 214},  // Text_Header
    {255, 255, 255, 96},  // Text_Dim
    {112, 191, 255, 255},  // Text_Highlight
    {255, 255, 255, 48},  // Dimmer
    {30, 29, 29, 255},  // Background
    {24, 23, 23, 255},  // Background2
    {20, 19, 18, 255},  // Background3
    {0, 0, 0, 127},  // Background4
    {18, 18, 18, 255},  // Node_Background
    {20, 32, 32, 255},  // Node_Background_Previz
    {31, 33, 34, 255},  // Disabled_Node_Background
    {50, 50, 50, 255},  // Group_Header
    {0, 0, 0, 0},  // Header_Background
    {0, 0, 0, 255},  // Tooltip_Background
    {0, 0, 0, 0},  // Treenode_Background
    {0, 0, 0, 180},  // Modal_Background
    {0, 0, 0, 40},  // Selection_Background
    {112, 191, 255, 150},  // Selection_Border
    {255, 255, 255, 18},  // Selected
    {20, 20, 20, 255},  // Divider
    {40, 38, 38, 255},  // Widget
    {29, 31, 33, 255},  // Textbox_Background
    {255, 255, 255, 18},  // Widget_Highlight
    {255, 255, 255, 28},  // Widget_Highlight2
    {20, 55, 82, 255},  // Widget_Selected
    {0, 0, 0, 240},  // Viewport_Widget
    {180, 64, 64, 240},  // Viewport_Widget_Highlight
    {255, 255, 255, 8},  // Grid_Line
    {255, 255, 255, 8},  // Grid_Dot
    {28, 101, 141, 255},  // Accent
    {28, 101, 141, 255},  // Dynamic_Accent
    {137, 146, 151, 77},  // Locked
    {244, 195, 85, 255},  // Favorite
    {55, 167, 255, 255},  // Settings_Icon
    {240, 146, 143, 255},  // Record
    {255, 85, 85, 255},  // Error
    {254, 197, 69, 255},  // Attention
    {99, 194, 112, 255},  // Success
    {255, 255, 255, 255},  // White
    {0, 0, 0, 255},  // Black
    {255, 15, 0, 255},  // Axis_X
    {0, 230, 0, 255},  // Axis_Y
    {0, 137, 255, 255},  // Axis_Z
    {137, 146, 151, 255},  // Icon1
    {221, 230, 235, 255},  // Icon2
    {137, 146, 151, 128},  // Icon3
    {227, 227, 227, 255},  // Icon_Disk
    {0, 170, 236, 255},  // Icon_Twitter
    {59, 89, 152, 255},  // Icon_Facebook
    {236, 90, 83, 255},  // Icon_Youtube
    {52, 125, 182, 255},  // Icon_Linkedin
    {88, 101, 242, 255},  // Community
    {225, 120, 120, 255},  // Panel_Icon
    {137, 146, 151, 255},  // Node_Primitive1
    {255, 151, 102, 255},  // Node_Primitive2
    {255, 103, 150, 255},  // Node_Primitive3
    {115, 192, 254, 255},  // Node_Forces
    {140, 226, 235, 255},  // Node_Camera
    {226, 81, 81, 255},  // Node_Collider_Red
    {99, 193, 111, 255},  // Node_Collider_Green
    {69, 136, 229, 255},  // Node_Collider_Blue
    {255, 228, 167, 255},  // Node_Light1
    {108, 108, 108, 255},  // Node_Light2
    {196, 196, 196, 255},  // Node_Light3
    {89, 255, 200, 255},  // Node_Emitter
    {0, 0, 0, 0},  // Node_Particles_Emitter
    {139, 139, 144, 255},  // Node_Volume
    {0, 0, 0, 0},  // Node_Particles_Manager
    {255, 126, 166, 255},  // Node_Render
    {214, 142, 102, 255},  // Node_Ground
    {46, 205, 255, 255},  // Node_Sky
    {226, 113, 194, 255},  // Node_Simulation
    {171, 131, 238, 255},  // Node_Gradient
    {128, 128, 128, 255},  // Node_Curve
    {0, 0, 0, 0},  // Node_Import
    {138, 155, 254, 255},  // Node_Export
    {108, 116, 120, 255},  // Node_Grey_Color
    {140, 234, 187, 255},  // Pin_Heightmap
    {255, 151, 107, 255},  // Pin_Mask
    {140, 226, 235, 255},  // Pin_Domain
    {171, 131, 238, 255},  // Pin_Color
    {140, 234, 187, 255},  // Node_Generator
    {140, 234, 187, 255},  // Node_Modifier
    {115, 192, 254, 255},  // Node_Filter
    {255, 151, 107, 255},  // Node_Mask
    {84, 235, 205, 255},  // Node_Lighting
    {84, 235, 205, 255},  // Node_Renderer
    {171, 131, 238, 255},  // Node_Color
    {140, 226, 235, 255},  // Node_Warp
};


struct Style {
    std::array<i32, size_id_count> sizes{};
    std::array<Color, color_id_count> colors{};
    f64 scale = 1.0;
    f64 line_height = 1.4;
    std::array<i64, font_id_count> font_sizes{};
    std::array<Font*, font_id_count> fonts{};  // owned by the renderer's font library

    i32& size(Size_Id id) { return sizes[usize(id)]; }
    i32 size(Size_Id id) const { return sizes[usize(id)]; }
    Color& color(Color_Id id) { return colors[usize(id)]; }
    Color color(Color_Id id) const { return colors[usize(id)]; }
    Font*& font(Font_Id id) { return fonts[usize(id)]; }
    Font* font(Font_Id id) const { return fonts[usize(id)]; }
};

// The style the application creates the context with: scale 1.0, line height 1.4, the tables above,
// no fonts.
Style default_style();

// A size given at scale 1.0: nothing, a pixel number (positive: scaled; negative: exact pixels; 0: the
// rest of a row in the layout) or a style size.
struct Unit {
    enum class Kind : u8 { None, Pixels, Size } kind = Kind::None;
    i32 pixels = 0;
    Size_Id size_id = Size_Id::Padding_X;

    constexpr Unit() = default;
    constexpr Unit(i32 n) : kind(Kind::Pixels), pixels(n) {}
    constexpr Unit(Size_Id id) : kind(Kind::Size), size_id(id) {}
};

// Nearest integer, halves away from zero.
i64 round_half_away(f64 x);

i32 resolve_unit(const Context& ctx, Unit unit);

struct Size_Stack_Item {
    Size_Id id = Size_Id::Padding_X;
    i32 size = 0;
};
struct Color_Stack_Item {
    Color_Id id = Color_Id::Text;
    Color color;
};
struct Font_Stack_Item {
    Font_Id id = Font_Id::Font;
    Font* font = nullptr;
};

// A push saves the entry's value and overwrites the entry; a pop writes the saved value back. Popping an
// empty stack is a programming error (reported through the assertion path; nothing changes).
void push_size(Context& ctx, Size_Id id, Unit unit);
void pop_size(Context& ctx);
void push_color(Context& ctx, Color_Id id, Color color);
void pop_color(Context& ctx);
void push_font(Context& ctx, Font_Id id, Font* font);
void pop_font(Context& ctx);

// Multiplies the scale by the factor; sizes become nearest(size x factor), at least 1; font sizes
// nearest(font size x factor). A factor that is not finite or not above 0 leaves the style unchanged and
// logs an error.
void scale_style(Style& style, f64 factor);
// Sizes and font sizes from the default style, then scaled by s (the colours stay). A bad s as above.
void set_ui_scale(Context& ctx, f64 scale);

// The face each font id is loaded from ("Roboto-Medium.ttf", ...), and the path the fonts are loaded with.
std::string_view font_face_name(Font_Id id);
inline constexpr std::string_view font_path = "fonts";

// Loads the eleven fonts at the style's font sizes through the renderer's font library (the first
// frame's baking step). A face that cannot be loaded stops the program: "failed to load font: <face>".
void load_fonts(Context& ctx);
// Reloads every font whose wanted size differs from its loaded size; the library hands back fonts it
// already holds. Ids without a loaded font (before `load_fonts`) are left alone.
void update_fonts(Context& ctx);

}  // namespace qui
