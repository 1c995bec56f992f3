/*
 * Packs a widget's switches and its outcomes into plain integers that are cheap to pass by value
 * and compare. The two enums are encoded differently: an option is a bit position, which the set
 * shifts into place, while a result is already a mask and is combined directly. A single option
 * converts to a set implicitly, so a function that takes a set also accepts one bare option.
 */
#pragma once
// Widget options (a 64-bit set, bit n for option n) and widget results (a 16-bit set).
#include <initializer_list>

#include "core/types.h"

namespace qui {

// These values are bit positions, so each must be distinct and below 64 to fit the set.
enum class Widget_Opt : u32 {
    Text_Align_Center = 0,
    Text_Align_Right = 1,
    No_Highlight = 2,
    No_Interact = 3,
    No_Frame = 4,
    No_Title = 5,
    No_Ellipses = 6,
    Focusable = 7,
    Defocus_On_Escape = 8,
    No_Round_Corners = 9,
    Round_Top_Corners_Only = 10,
    Round_Bottom_Corners_Only = 11,
    Round_Right_Corners_Only = 12,
    Round_Left_Corners_Only = 13,
    Wide_Round_Corners = 14,
    Hand_Cursor = 15,
    Priority = 16,
    No_Toggle = 17,
    Allow_Out_Of_Upper_Bounds = 18,
    Allow_Out_Of_Lower_Bounds = 19,
    Multi_Line = 20,
    No_New_Line = 21,
    No_Tab_To_Focus = 22,
    Update_On_Change = 23,
    Search_Icon = 24,
    Clear_Icon = 25,
    Password = 26,
    Number_Increment_Shortcuts = 27,
    Size_To_Content = 28,
    No_Content_Padding = 29,
    Drag_To_Scroll = 30,
    Edge_Auto_Scroll = 31,
    Clip_To_Parent = 32,
    No_Scrollbar_X = 33,
    No_Scrollbar_Y = 34,
    Always_Scrollbar_X = 35,
    Always_Scrollbar_Y = 36,
    Alt_Scrollbars = 37,
    No_Shadow = 38,
    Tail_Top = 39,
    Tail_Bottom = 40,
    Tail_Left = 41,
    Tail_Right = 42,
    Closed = 43,
    No_Close = 44,
    No_Move = 45,
    Popup = 46,
    Modal = 47,
    Resizable = 48,
};
// One more than the highest position, Resizable at 48. It does not follow the enum by itself, so a
// new option must raise it.
inline constexpr int widget_opt_count = 49;

struct Widget_Opts {
    u64 bits = 0;
    constexpr Widget_Opts() = default;
    // The one is widened to 64 bits before the shift, because a 32-bit one could not reach
    // positions from 32 up, such as Popup at 46.
    constexpr Widget_Opts(Widget_Opt o) : bits(u64(1) << u32(o)) {}
    constexpr Widget_Opts(std::initializer_list<Widget_Opt> opts) {
        // Repeated options set the same bit again, and an empty list leaves the set at 0.
        for (Widget_Opt o : opts) bits |= u64(1) << u32(o);
    }
    constexpr bool has(Widget_Opt o) const { return (bits >> u32(o)) & 1u; }
    // As a member this needs a set on its left side; two bare enumerators cannot be joined with
    // it.
    constexpr Widget_Opts operator|(Widget_Opts o) const { return from_bits(bits | o.bits); }
    // Takes the mask as it is: bits from 49 up are kept and count in comparisons.
    static constexpr Widget_Opts from_bits(u64 b) {
        Widget_Opts s;
        s.bits = b;
        return s;
    }
    friend constexpr bool operator==(Widget_Opts, Widget_Opts) = default;
};

// Masks, not positions: each value must be a single distinct bit within 16.
enum class Widget_Result_Bit : u16 {
    Submit = 0x1,
    Change = 0x2,
    Click = 0x4,
    Held = 0x8,
    Right_Click = 0x10,
    Activated = 0x20,
    Deactivated = 0x40,
    Hover_Began = 0x80,
    Hover_Ended = 0x100,
};

struct Widget_Result {
    u16 bits = 0;
    using Bit = Widget_Result_Bit;
    static constexpr Bit Submit = Bit::Submit, Change = Bit::Change, Click = Bit::Click, Held = Bit::Held,
                         Right_Click = Bit::Right_Click, Activated = Bit::Activated, Deactivated = Bit::Deactivated,
                         Hover_Began = Bit::Hover_Began, Hover_Ended = Bit::Hover_Ended;
    constexpr bool has(Bit b) const { return bits & u16(b); }
    constexpr void add(Bit b) { bits = u16(bits | u16(b)); }
    // The operands are promoted to int, so the complement has high bits set; the cast brings the
    // result back to 16 bits.
    constexpr void remove(Bit b) { bits = u16(bits & ~u16(b)); }
    constexpr bool empty() const { return bits == 0; }
    friend constexpr bool operator==(Widget_Result, Widget_Result) = default;
};

}  // namespace qui
