#include "qui/shortcuts.h"

#include "qui/common/text.h"
#include "qui/context.h"

namespace qui {

void add_shortcut(Shortcuts* shortcuts, std::string_view key_stroke_text, std::string_view command) {
    if (!shortcuts) return;
    const Parsed_Key_Stroke parsed = parse_key_stroke(key_stroke_text);
    if (!parsed.ok) return;
    for (Shortcut_Item& item : shortcuts->registered) {
        if (item.key_stroke == parsed.stroke) {
            item.command = std::string(command);
            return;
        }
    }
    shortcuts->registered.push_back({parsed.stroke, std::string(command)});
}

void perform_shortcut(Context& ctx, std::string_view command) {
    ctx.io.shortcuts.last_performed_frame = ctx.current_frame;
    auto& performed = ctx.io.shortcuts.performed;
    auto it = performed.find(command);
    if (it != performed.end()) it->second = ctx.current_frame;
    else performed.emplace(std::string(command), ctx.current_frame);
}

bool was_command_performed(Context& ctx, std::string_view command) {
    auto& performed = ctx.io.shortcuts.performed;
    auto it = performed.find(command);
    if (it == performed.end()) return false;
    performed.erase(it);
    return true;
}

bool command_pending(const Context& ctx, std::string_view command) {
    return ctx.io.shortcuts.performed.find(command) != ctx.io.shortcuts.performed.end();
}

std::string get_command_label(Context& ctx, std::string_view command) {
    const auto& labels = ctx.io.shortcuts.labels;
    auto it = labels.find(command);
    if (it != labels.end()) return it->second;
    return common::prettify_name(command);
}

Key_Stroke get_command_key_stroke(const Shortcuts& shortcuts, std::string_view command) {
    for (const Shortcut_Item& item : shortcuts.registered)
        if (item.command == command) return item.key_stroke;
    return {};
}

void init_shortcuts(Context& ctx) {
    if (ctx.modal_window_active) return;
    Io& io = ctx.io;
    Shortcuts& s = io.shortcuts;
    // Expiry: collect first, then remove, so the table is not changed while it is walked.
    std::vector<std::string_view> expired;
    for (const auto& [command, frame] : s.performed)
        if (ctx.current_frame - frame >= 3) expired.push_back(command);
    for (std::string_view command : expired) s.performed.erase(s.performed.find(command));
    // Matching: every binding of the held modifiers whose key went down in this frame.
    if (ctx.active_id != 0 || !io.key_repeat.empty()) return;
    for (usize i = 0; i < s.registered.size(); ++i) {
        const Shortcut_Item& item = s.registered[i];
        if (item.key_stroke.modifiers == io.modifiers && io.key_pressed.has(item.key_stroke.key))
            perform_shortcut(ctx, item.command);
    }
}

void delete_shortcuts(Shortcuts* shortcuts) {
    if (shortcuts) *shortcuts = Shortcuts{};
}

}  // namespace qui
