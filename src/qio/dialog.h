#pragma once
// What the file-dialog providers share: the kinds of dialog, the running of an outside dialog tool,
// and the argument vectors of the three tools.
#include <string>
#include <vector>

#include "qio/qio.h"

namespace qio {

enum class Dialog_Kind : u8 { OPEN_FILE = 0, SAVE_FILE = 1, OPEN_FOLDER = 2 };

// The user value of the tool providers: the context their children are started through.
struct Dialog_Tool_User {
    Context* ctx = nullptr;
};

// One run of a tool: whether it started, its exit status, and everything it wrote on its standard
// output (in the temporary allocator). Its error output is read on the side and dropped, so a tool
// that writes much there can never block on a full pipe.
struct Tool_Run {
    bool started = false;
    i64 status = -1;
    std::string_view output;
};
// A `cancellable` run (a dialog, not a probe) ends the tool once the context's `dialog_cancel_wanted`
// asks for it; the run then comes back with the status of the ended tool, as a Cancel.
Tool_Run run_dialog_tool(Context* ctx, std::span<const std::string_view> command, u8 flags,
                         bool cancellable = false);

// The `init` of a tool provider: starts "<program> --version" and accepts the tool when it exits with
// `expected_status`.
Result<void*> probe_dialog_tool(Context* ctx, std::string_view program, i64 expected_status);
void free_dialog_tool_user(void* user);

// The chosen path of a tool that exited with status 0: its output without the final line break.
// Spaces and other white space at either end are part of a file name and stay.
std::string_view tool_answer(std::string_view output);

// The argument vectors, program name first.
std::vector<std::string> kdialog_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                           std::string_view file, std::span<const File_Filter> filters);
std::vector<std::string> zenity_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                          std::string_view file, std::span<const File_Filter> filters);
std::vector<std::string> yad_arguments(Dialog_Kind kind, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters);

Result<std::string_view> kdialog_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                        std::string_view file, std::span<const File_Filter> filters);
Result<std::string_view> zenity_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                       std::string_view file, std::span<const File_Filter> filters);
Result<std::string_view> yad_common(Dialog_Kind kind, void* user, std::string_view title, std::string_view dir,
                                    std::string_view file, std::span<const File_Filter> filters);

// The text "<name> (*.a, *.b)|*.a *.b" of a zenity or yad "--file-filter=" argument.
std::string tool_filter_text(const File_Filter& filter);

// A cell of GLib's doubly linked list, as GLib lays it out (`gtk_window_list_toplevels` gives one).
struct Glib_List {
    void* data;
    Glib_List* next;
    Glib_List* prev;
};

// The "gtk3" provider's user value: the three libraries and the entry points taken from them, in this
// order. GTK is loaded at run time; the program does not link against it.
struct Gtk3_State {
    void* gtk = nullptr;
    int (*gtk_init_check)(int* argc, char*** argv) = nullptr;
    void* (*gtk_file_chooser_dialog_new)(const char* title, void* parent, int action, const char* first_button,
                                         ...) = nullptr;
    char* (*gtk_file_chooser_get_filename)(void* chooser) = nullptr;
    void* (*gtk_file_chooser_get_filter)(void* chooser) = nullptr;
    void (*gtk_file_chooser_add_filter)(void* chooser, void* filter) = nullptr;
    int (*gtk_file_chooser_set_current_folder)(void* chooser, const char* folder) = nullptr;
    void (*gtk_file_chooser_set_do_overwrite_confirmation)(void* chooser, int confirm) = nullptr;
    char* (*gtk_file_chooser_get_current_name)(void* chooser) = nullptr;
    void (*gtk_file_chooser_set_create_folders)(void* chooser, int create) = nullptr;
    void (*gtk_file_chooser_set_current_name)(void* chooser, const char* name) = nullptr;
    void* (*gtk_dialog_add_button)(void* dialog, const char* label, int response) = nullptr;
    int (*gtk_dialog_run)(void* dialog) = nullptr;
    void (*gtk_dialog_response)(void* dialog, int response) = nullptr;
    int (*gtk_events_pending)() = nullptr;
    int (*gtk_main_iteration)() = nullptr;
    void (*gtk_widget_destroy)(void* widget) = nullptr;
    void* (*gtk_file_filter_new)() = nullptr;
    void (*gtk_file_filter_set_name)(void* filter, const char* name) = nullptr;
    const char* (*gtk_file_filter_get_name)(void* filter) = nullptr;
    void (*gtk_file_filter_add_pattern)(void* filter, const char* pattern) = nullptr;
    Glib_List* (*gtk_window_list_toplevels)() = nullptr;
    void* (*gtk_window_get_transient_for)(void* window) = nullptr;
    unsigned long (*gtk_dialog_get_type)() = nullptr;
    void* glib = nullptr;
    void (*g_free)(void* memory) = nullptr;
    unsigned (*g_timeout_add)(unsigned interval, int (*function)(void* data), void* data) = nullptr;
    int (*g_source_remove)(unsigned id) = nullptr;
    void (*g_list_free)(Glib_List* list) = nullptr;
    void* gobject = nullptr;
    void (*g_object_unref)(void* object) = nullptr;
    void* (*g_object_ref)(void* object) = nullptr;
    int (*g_type_check_instance_is_a)(void* instance, unsigned long type) = nullptr;
    unsigned long (*g_signal_connect_data)(void* instance, const char* signal, void (*handler)(), void* data,
                                           void (*destroy)(void*, void*), int flags) = nullptr;
    void (*g_signal_handler_disconnect)(void* instance, unsigned long id) = nullptr;
    // Whose `dialog_cancel_wanted` closes an open chooser.
    Context* ctx = nullptr;
};
static_assert(sizeof(Gtk3_State) == 36 * sizeof(void*));

// GTK's file-chooser actions and the responses the dialogs use.
enum Gtk_File_Chooser_Action : int { GTK_ACTION_OPEN = 0, GTK_ACTION_SAVE = 1, GTK_ACTION_SELECT_FOLDER = 2 };
enum Gtk_Response_Type : int {
    GTK_RESPONSE_NONE = -1,
    GTK_RESPONSE_REJECT = -2,
    GTK_RESPONSE_ACCEPT = -3,
    GTK_RESPONSE_DELETE_EVENT = -4,
    GTK_RESPONSE_OK = -5,
    GTK_RESPONSE_CANCEL = -6,
    GTK_RESPONSE_CLOSE = -7,
    GTK_RESPONSE_YES = -8,
    GTK_RESPONSE_NO = -9,
    GTK_RESPONSE_APPLY = -10,
    GTK_RESPONSE_HELP = -11,
};

}  // namespace qio
