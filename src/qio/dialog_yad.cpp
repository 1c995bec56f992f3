// The "yad" file-dialog provider: the outside program yad, started with an argument vector. yad answers
// "--version" with the status 252, which is how it is recognised.
#include "qio/dialog.h"

namespace qio {

// The answer is read from yad's standard output alone; what it prints on its error output (toolkit
// warnings) is drained and dropped, so it can never end up in the chosen path.
Result<std::string_view> yad_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                    std::string_view file, std::span<const File_Filter> filters) {
    Context* ctx = static_cast<Dialog_Tool_User*>(user)->ctx;
    std::vector<std::string> args = yad_arguments(kind, title, dir, file, filters);
    std::vector<std::string_view> command(args.begin(), args.end());
    Tool_Run run = run_dialog_tool(ctx, command, Process_Flag::INHERIT_ENVIRONMENT, true);
    if (!run.started || run.status != 0) return {};
    return {tool_answer(run.output), true};
}

namespace {

Result<void*> yad_init(Context* ctx) { return probe_dialog_tool(ctx, "yad", 252); }

Result<std::string_view> yad_open_file(void* user, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters) {
    return yad_common(Dialog_Kind::OPEN_FILE, user, title, dir, file, filters);
}
Result<std::string_view> yad_save_file(void* user, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters) {
    return yad_common(Dialog_Kind::SAVE_FILE, user, title, dir, file, filters);
}
Result<std::string_view> yad_open_folder(void* user, std::string_view title, std::string_view dir) {
    return yad_common(Dialog_Kind::OPEN_FOLDER, user, title, dir, {}, {});
}

}  // namespace

const Dialog_Provider yad_dialog_provider = {
    .name = "yad",
    .init = yad_init,
    .fini = free_dialog_tool_user,
    .open_file = yad_open_file,
    .save_file = yad_save_file,
    .open_folder = yad_open_folder,
};

}  // namespace qio
