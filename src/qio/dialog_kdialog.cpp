// The "kdialog" file-dialog provider: the outside program kdialog, started with an argument vector.
#include "core/format.h"
#include "qio/dialog.h"

namespace qio {

// Turns a dialog request into a kdialog command line, runs the tool and takes the chosen path from
// what it prints. The three provider entries differ only in the kind they hand to kdialog_common,
// which builds the arguments here, starts the tool through the context in the user value and reads
// the answer. That user value is dereferenced without a check, so init has to have succeeded
// before a dialog is opened.
std::vector<std::string> kdialog_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                           std::string_view file, std::span<const File_Filter> filters) {
    std::vector<std::string> args;
    args.emplace_back("kdialog");
    if (!title.empty()) args.push_back(fmt::format("--title={}", title));
    switch (kind) {
    case Dialog_Kind::OPEN_FILE: args.emplace_back("--getopenfilename"); break;
    case Dialog_Kind::SAVE_FILE: args.emplace_back("--getsavefilename"); break;
    case Dialog_Kind::OPEN_FOLDER: args.emplace_back("--getexistingdirectory"); break;
    }

    std::string start;
    if (!dir.empty()) {
        // The slash after a lone folder marks it as the place to start in, not as an entry to
        // preselect: "/tmp" alone gives "/tmp/", and "/tmp" with "a.txt" gives "/tmp/a.txt".
        start = file.empty() ? fmt::format("{}/", dir) : fmt::format("{}/{}", dir, file);
    } else {
        start.assign(file);
    }
    if (!start.empty()) {
        // The start path is a bare argument: one that began with "-" would be read as an option. The
        // same path relative to the working folder cannot be.
        if (start.starts_with('-')) start.insert(0, "./");
        args.push_back(std::move(start));
    }

    // One argument always, empty without filters: "Name (*.a *.b)" lines joined by line feeds.
    std::string filter_text;
    for (usize i = 0; i < filters.size(); i++) {
        if (i) filter_text.append("\n");
        filter_text.append(filters[i].name).append(" (");
        // A spec entry is a bare extension, without star or dot: "Images" with "png" and "jpg"
        // becomes "Images (*.png *.jpg)".
        for (usize j = 0; j < filters[i].spec.size(); j++) {
            if (j) filter_text.append(" ");
            filter_text.append("*.").append(filters[i].spec[j]);
        }
        filter_text.append(")");
    }
    args.push_back(std::move(filter_text));
    return args;
}

Result<std::string_view> kdialog_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                        std::string_view file, std::span<const File_Filter> filters) {
    Context* ctx = static_cast<Dialog_Tool_User*>(user)->ctx;
    std::vector<std::string> args = kdialog_arguments(kind, title, dir, file, filters);
    // These views point into the strings of `args`, which must stay alive and unchanged until the
    // run is over.
    std::vector<std::string_view> command(args.begin(), args.end());
    Tool_Run run = run_dialog_tool(ctx, command, Process_Flag::INHERIT_ENVIRONMENT, true);
    // A tool that didn't start, a failure and the user's or the context's Cancel all end in the
    // same empty result; callers cannot tell them apart.
    if (!run.started || run.status != 0) return {};
    // The output lives in the temporary allocator, so a caller that keeps the path for longer has
    // to copy it.
    return {tool_answer(run.output), true};
}

namespace {

Result<void*> kdialog_init(Context* ctx) { return probe_dialog_tool(ctx, "kdialog", 0); }

Result<std::string_view> kdialog_open_file(void* user, std::string_view title, std::string_view dir,
                                           std::string_view file, std::span<const File_Filter> filters) {
    return kdialog_common(Dialog_Kind::OPEN_FILE, user, title, dir, file, filters);
}
Result<std::string_view> kdialog_save_file(void* user, std::string_view title, std::string_view dir,
                                           std::string_view file, std::span<const File_Filter> filters) {
    return kdialog_common(Dialog_Kind::SAVE_FILE, user, title, dir, file, filters);
}
Result<std::string_view> kdialog_open_folder(void* user, std::string_view title, std::string_view dir) {
    // Without filters the argument vector still ends with an empty filter text.
    return kdialog_common(Dialog_Kind::OPEN_FOLDER, user, title, dir, {}, {});
}

}  // namespace

const Dialog_Provider kdialog_dialog_provider = {
    .name = "kdialog",
    .init = kdialog_init,
    .fini = free_dialog_tool_user,
    .open_file = kdialog_open_file,
    .save_file = kdialog_save_file,
    .open_folder = kdialog_open_folder,
};

}  // namespace qio
