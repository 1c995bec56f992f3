// The "zenity" file-dialog provider: the outside program zenity, started with an argument vector.
#include "core/format.h"
#include "qio/dialog.h"

namespace qio {

namespace {

// "--filename=" with the start path, or nothing when there is neither folder nor file name.
void add_start_path(std::vector<std::string>& args, std::string_view dir, std::string_view file) {
    // Option and value travel as one argument, so a file name that begins with "-" needs no "./"
    // in front, unlike kdialog's bare start path. "/tmp" alone gives "--filename=/tmp/", where the
    // slash marks a folder to start in; with "a.txt" it gives "--filename=/tmp/a.txt".
    if (!dir.empty()) {
        args.push_back(file.empty() ? fmt::format("--filename={}/", dir) : fmt::format("--filename={}/{}", dir, file));
    } else if (!file.empty()) {
        args.push_back(fmt::format("--filename={}", file));
    }
}

// Used for zenity and yad alike, which take the same option names here. OPEN_FILE adds nothing,
// since choosing one existing file is what both tools do by default.
void add_kind(std::vector<std::string>& args, Dialog_Kind kind) {
    if (kind == Dialog_Kind::OPEN_FOLDER) {
        args.emplace_back("--directory");
    } else if (kind == Dialog_Kind::SAVE_FILE) {
        args.emplace_back("--save");
        // Leaves the question before replacing an existing file to the tool; nothing in
        // zenity_common or yad_common checks for one afterwards.
        args.emplace_back("--confirm-overwrite");
    }
}

}  // namespace

// Saving as "a.txt" in "/tmp" with the title "Export" and no filters gives: zenity,
// --title=Export, --file-selection, --filename=/tmp/a.txt, --save, --confirm-overwrite.
std::vector<std::string> zenity_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) {
    std::vector<std::string> args;
    args.emplace_back("zenity");
    if (!title.empty()) args.push_back(fmt::format("--title={}", title));
    args.emplace_back("--file-selection");
    add_start_path(args, dir, file);
    // One option for each filter, in the caller's order.
    for (const File_Filter& f : filters) args.push_back("--file-filter=" + tool_filter_text(f));
    add_kind(args, kind);
    return args;
}

// Kept beside zenity's builder because it shares the start path and kind helpers; yad_common is
// what calls it. It differs in the fixed window options and in "--file" as the switch to file
// selection.
std::vector<std::string> yad_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters) {
    std::vector<std::string> args = {"yad", "--on-top", "--no-escape", "--center", "--width=700", "--height=450"};
    if (!title.empty()) args.push_back(fmt::format("--title={}", title));
    args.emplace_back("--file");
    add_start_path(args, dir, file);
    for (const File_Filter& f : filters) args.push_back("--file-filter=" + tool_filter_text(f));
    add_kind(args, kind);
    return args;
}

Result<std::string_view> zenity_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters) {
    Context* ctx = static_cast<Dialog_Tool_User*>(user)->ctx;
    // `args` owns the text that `command` only views, so it has to outlive the run.
    std::vector<std::string> args = zenity_arguments(kind, title, dir, file, filters);
    std::vector<std::string_view> command(args.begin(), args.end());
    Tool_Run run = run_dialog_tool(ctx, command, Process_Flag::INHERIT_ENVIRONMENT, true);
    // Status 0 alone counts as an answer. A cancelled dialog comes back with another status, and
    // its output is not looked at.
    if (!run.started || run.status != 0) return {};
    return {tool_answer(run.output), true};
}

namespace {

Result<void*> zenity_init(Context* ctx) { return probe_dialog_tool(ctx, "zenity", 0); }

Result<std::string_view> zenity_open_file(void* user, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) {
    return zenity_common(Dialog_Kind::OPEN_FILE, user, title, dir, file, filters);
}
Result<std::string_view> zenity_save_file(void* user, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters) {
    return zenity_common(Dialog_Kind::SAVE_FILE, user, title, dir, file, filters);
}
Result<std::string_view> zenity_open_folder(void* user, std::string_view title, std::string_view dir) {
    // With no file name, a given folder reaches the tool with its closing slash, and no filter
    // options are added.
    return zenity_common(Dialog_Kind::OPEN_FOLDER, user, title, dir, {}, {});
}

}  // namespace

const Dialog_Provider zenity_dialog_provider = {
    .name = "zenity",
    .init = zenity_init,
    .fini = free_dialog_tool_user,
    .open_file = zenity_open_file,
    .save_file = zenity_save_file,
    .open_folder = zenity_open_folder,
};

}  // namespace qio
