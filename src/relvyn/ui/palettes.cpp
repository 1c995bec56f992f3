/*
 * Draws the three palettes one after another and turns what they return into actions. The command
 * table is built on first use and kept for later frames, while a parameter choice is left in a
 * static request for another panel to take. A chosen project is opened last, after both other
 * windows are done.
 */
#include "relvyn/ui/palettes.h"

#include "qui/context.h"
#include "qui/palette.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"

namespace relvyn {

Parameter_Scroll_Request& parameter_scroll_request() {
    static Parameter_Scroll_Request request;
    return request;
}

const qui::Palette_Command* palette_commands() {
    static const std::array<qui::Palette_Command, DEFAULT_SHORTCUT_COUNT> commands = [] {
        std::array<qui::Palette_Command, DEFAULT_SHORTCUT_COUNT> out{};
        for (usize i = 0; i < default_shortcuts.size(); ++i)
            out[i] = {default_shortcuts[i].key_stroke, default_shortcuts[i].command};
        return out;
    }();
    return commands.data();
}

void palettes(qui::Context& ctx) {
    qui::command_palette_window(ctx, std::span(palette_commands(), DEFAULT_SHORTCUT_COUNT));

    Project* project = current_project();
    const qui::Palette_Choice choice = qui::parameter_palette_window(ctx, project ? project->graph : nullptr);
    // A choice without a node or with a negative index leaves an earlier request standing.
    if (choice.node && choice.parameter >= 0)
        parameter_scroll_request() = {true, choice.parameter, ctx.current_time};

    // The path is copied: opening a project may change the recent list it points into.
    const auto [path, chosen] = qui::project_palette_window(ctx, application().settings.recent_projects);
    if (chosen) open_project(std::string(path));
}

}  // namespace relvyn
