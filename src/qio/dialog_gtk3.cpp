// The "gtk3" file-dialog provider: GTK 3's file chooser inside the program's process. GTK, GLib and
// GObject are loaded at run time; when any of them or an entry point is missing, or GTK cannot reach a
// display, the provider is not registered. Each dialog runs modally with gtk_dialog_run; a timeout
// source in that run's main loop asks the context's `dialog_cancel_wanted` and, when it says so, answers
// Cancel for the user in every dialog the chooser has opened (its question before replacing a file) and
// in the chooser itself.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "qio/dialog.h"

namespace qio {

namespace {

// GTK keeps what its loading and `gtk_init_check` allocate in its own global data, which the provider
// unloads again (at once when GTK cannot start, at shutdown otherwise). The leak check at the end of a
// sanitized run would then find that memory with its references unmapped and report it, with no
// library left to name it by; in sanitized builds these allocations are therefore not tracked.
struct Untracked_Allocations {
#if defined(__SANITIZE_ADDRESS__)
    Untracked_Allocations() { __lsan_disable(); }
    ~Untracked_Allocations() { __lsan_enable(); }
#endif
};

// A NUL-terminated copy for GTK, in the temporary allocator.
const char* c_text(std::string_view text) { return text.empty() ? "" : core::temp_string(text).data(); }

template <class Fn>
bool look_up(void* library, const char* name, Fn* slot) {
    void* address = dlsym(library, name);
    *slot = reinterpret_cast<Fn>(address);
    return address != nullptr;
}

void close_libraries(Gtk3_State* s) {
    for (void* handle : {s->gtk, s->glib, s->gobject}) {
        if (handle) dlclose(handle);
    }
}

// Set once GTK has been started (`gtk_init_check` called, whatever it answered) and unloaded again while
// GLib stayed loaded, as the real GLib always does. GLib then still holds what GTK registered with it
// (interned names, types) pointing into the unloaded code and data, and starting GTK a second time in
// this process reads through those pointers and crashes. Registration asks "gtk3" twice when every
// provider failed the first time; the second asking then fails at once.
std::atomic<bool> gtk_started_and_unloaded{false};

// Closes the libraries of a GTK that was started, noting whether GLib outlived them.
void close_started_libraries(Gtk3_State* s) {
    Dl_info glib{};
    const bool named = s->g_free && dladdr(reinterpret_cast<void*>(s->g_free), &glib) != 0 && glib.dli_fname;
    const std::string glib_path = named ? glib.dli_fname : "";
    close_libraries(s);
    if (glib_path.empty()) return;
    if (void* still = dlopen(glib_path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        gtk_started_and_unloaded = true;
    }
}

Result<void*> gtk3_init(Context* ctx) {
    if (gtk_started_and_unloaded) return {};
    auto* s = new (std::nothrow) Gtk3_State();
    if (!s) return {};
    [[maybe_unused]] const Untracked_Allocations untracked;  // does nothing in builds without the leak checker
    auto gtk = load_library_with_version("libgtk-3.so");
    auto glib = load_library_with_version("libglib-2.0.so");
    auto gobject = load_library_with_version("libgobject-2.0.so");
    s->gtk = gtk.value;
    s->glib = glib.value;
    s->gobject = gobject.value;
    bool ok = gtk.ok && glib.ok && gobject.ok;
    ok = ok && look_up(s->gtk, "gtk_init_check", &s->gtk_init_check) &&
         look_up(s->gtk, "gtk_file_chooser_dialog_new", &s->gtk_file_chooser_dialog_new) &&
         look_up(s->gtk, "gtk_file_chooser_get_filename", &s->gtk_file_chooser_get_filename) &&
         look_up(s->gtk, "gtk_file_chooser_get_filter", &s->gtk_file_chooser_get_filter) &&
         look_up(s->gtk, "gtk_file_chooser_add_filter", &s->gtk_file_chooser_add_filter) &&
         look_up(s->gtk, "gtk_file_chooser_set_current_folder", &s->gtk_file_chooser_set_current_folder) &&
         look_up(s->gtk, "gtk_file_chooser_set_do_overwrite_confirmation",
                 &s->gtk_file_chooser_set_do_overwrite_confirmation) &&
         look_up(s->gtk, "gtk_file_chooser_get_current_name", &s->gtk_file_chooser_get_current_name) &&
         look_up(s->gtk, "gtk_file_chooser_set_create_folders", &s->gtk_file_chooser_set_create_folders) &&
         look_up(s->gtk, "gtk_file_chooser_set_current_name", &s->gtk_file_chooser_set_current_name) &&
         look_up(s->gtk, "gtk_dialog_add_button", &s->gtk_dialog_add_button) &&
         look_up(s->gtk, "gtk_dialog_run", &s->gtk_dialog_run) &&
         look_up(s->gtk, "gtk_dialog_response", &s->gtk_dialog_response) &&
         look_up(s->gtk, "gtk_events_pending", &s->gtk_events_pending) &&
         look_up(s->gtk, "gtk_main_iteration", &s->gtk_main_iteration) &&
         look_up(s->gtk, "gtk_widget_destroy", &s->gtk_widget_destroy) &&
         look_up(s->gtk, "gtk_file_filter_new", &s->gtk_file_filter_new) &&
         look_up(s->gtk, "gtk_file_filter_set_name", &s->gtk_file_filter_set_name) &&
         look_up(s->gtk, "gtk_file_filter_get_name", &s->gtk_file_filter_get_name) &&
         look_up(s->gtk, "gtk_file_filter_add_pattern", &s->gtk_file_filter_add_pattern) &&
         look_up(s->gtk, "gtk_window_list_toplevels", &s->gtk_window_list_toplevels) &&
         look_up(s->gtk, "gtk_window_get_transient_for", &s->gtk_window_get_transient_for) &&
         look_up(s->gtk, "gtk_dialog_get_type", &s->gtk_dialog_get_type) &&
         look_up(s->glib, "g_free", &s->g_free) && look_up(s->glib, "g_timeout_add", &s->g_timeout_add) &&
         look_up(s->glib, "g_source_remove", &s->g_source_remove) && look_up(s->glib, "g_list_free", &s->g_list_free) &&
         look_up(s->gobject, "g_object_unref", &s->g_object_unref) &&
         look_up(s->gobject, "g_object_ref", &s->g_object_ref) &&
         look_up(s->gobject, "g_type_check_instance_is_a", &s->g_type_check_instance_is_a) &&
         look_up(s->gobject, "g_signal_connect_data", &s->g_signal_connect_data) &&
         look_up(s->gobject, "g_signal_handler_disconnect", &s->g_signal_handler_disconnect);
    if (!ok) {
        close_libraries(s);
        delete s;
        return {};
    }
    s->ctx = ctx;
    int connected = s->gtk_init_check(nullptr, nullptr);
    // GTK may have changed how SIGPIPE is handled; the program relies on the default.
    signal(SIGPIPE, SIG_DFL);
    if (!connected) {
        close_started_libraries(s);
        delete s;
        return {};
    }
    return {s, true};
}

void gtk3_fini(void* user) {
    auto* s = static_cast<Gtk3_State*>(user);
    if (!s) return;
    close_started_libraries(s);
    delete s;
}

void process_pending_events(Gtk3_State* s) {
    while (s->gtk_events_pending()) s->gtk_main_iteration();
}

// Every dialog ends here, shown or not: the destruction is surrounded by event processing so that the
// window really disappears although the program runs no GTK main loop. A dialog closed for a wanted
// cancel (the program is to end) is destroyed before anything else is processed: while the chooser lives,
// its own work (a large folder still loading, in idle steps) keeps events pending, and processing them
// would run that work to its end, seconds with the window on screen before the program can act on its end.
// The destruction ends that work.
Result<std::string_view> finish(Gtk3_State* s, void* dialog, Result<std::string_view> result,
                                bool cancel_wanted = false) {
    if (!cancel_wanted) process_pending_events(s);
    s->gtk_widget_destroy(dialog);
    process_pending_events(s);
    return result;
}

bool use_dir(Gtk3_State* s, void* dialog, std::string_view dir) {
    if (dir.empty()) return true;
    return s->gtk_file_chooser_set_current_folder(dialog, c_text(dir)) != 0;
}

bool use_filters(Gtk3_State* s, void* dialog, std::span<const File_Filter> filters) {
    std::string text;
    for (const File_Filter& f : filters) {
        void* filter = s->gtk_file_filter_new();
        if (!filter) return false;
        text.assign(f.name).append(" (");
        for (usize i = 0; i < f.spec.size(); i++) {
            text.append("*.").append(f.spec[i]);
            s->gtk_file_filter_add_pattern(filter, c_text(fmt::format("*.{}", f.spec[i])));
            if (i + 1 < f.spec.size()) text.append(", ");
        }
        text.append(")");
        s->gtk_file_filter_set_name(filter, c_text(text));
        s->gtk_file_chooser_add_filter(dialog, filter);
    }
    return true;
}

struct Open_Dialog {
    Gtk3_State* s;
    void* dialog;
    bool cancel_wanted = false;  // the source has answered Cancel for the user
};

// Whether `window` is transient for `owner`, directly or through windows that are.
bool belongs_to(Gtk3_State* s, void* window, void* owner) {
    // A bounded walk: a cycle of transient windows (which GTK refuses to make) cannot hold it.
    for (int depth = 0; window && depth < 64; depth++) {
        window = s->gtk_window_get_transient_for(window);
        if (window == owner) return true;
    }
    return false;
}

// Answers Cancel in every dialog the chooser has opened, then in the chooser. A dialog that GTK's
// chooser runs itself (the question before replacing a file) has a main loop of its own nested in the
// chooser's run, and the chooser's run cannot end before that loop does: a response to the chooser alone
// would leave the question on screen until the user answered it. Windows that are not dialogs (a menu's
// popup) go with the chooser when it is destroyed.
void cancel_chooser_windows(Gtk3_State* s, void* chooser) {
    Glib_List* windows = s->gtk_window_list_toplevels();
    // Held while the responses run: a dialog's response may destroy it and the windows transient for it.
    for (Glib_List* w = windows; w; w = w->next) s->g_object_ref(w->data);
    const unsigned long dialog_type = s->gtk_dialog_get_type();
    for (Glib_List* w = windows; w; w = w->next) {
        if (w->data != chooser && belongs_to(s, w->data, chooser) &&
            s->g_type_check_instance_is_a(w->data, dialog_type)) {
            s->gtk_dialog_response(w->data, GTK_RESPONSE_CANCEL);
        }
    }
    s->gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
    for (Glib_List* w = windows; w; w = w->next) s->g_object_unref(w->data);
    s->g_list_free(windows);
}

// The timeout source of a running dialog: once cancelling is wanted, the chooser and every dialog of it
// answer as their Cancel. It fires in whichever main loop runs, the nested loop of a dialog included.
int cancel_when_wanted(void* data) {
    auto* open = static_cast<Open_Dialog*>(data);
    bool (*wanted)() = open->s->ctx ? open->s->ctx->dialog_cancel_wanted : nullptr;
    if (wanted && wanted()) {
        cancel_chooser_windows(open->s, open->dialog);
        open->cancel_wanted = true;
    }
    return 1;  // kept until the run has ended
}

// Runs the dialog, then finishes it; on ACCEPT the chosen name, copied out of GTK's string (empty when
// GTK gives none).
Result<std::string_view> run_and_finish(Gtk3_State* s, void* dialog) {
    Open_Dialog open{s, dialog};
    const unsigned source = s->g_timeout_add(100, cancel_when_wanted, &open);
    const int response = s->gtk_dialog_run(dialog);
    if (source) s->g_source_remove(source);
    if (response != GTK_RESPONSE_ACCEPT) return finish(s, dialog, {}, open.cancel_wanted);
    char* name = s->gtk_file_chooser_get_filename(dialog);
    std::string_view copy = name && *name ? core::temp_string(name) : std::string_view("");
    if (name) s->g_free(name);
    return finish(s, dialog, {copy, true});
}

Result<std::string_view> gtk3_open_file(void* user, std::string_view title, std::string_view dir, std::string_view,
                                        std::span<const File_Filter> filters) {
    auto* s = static_cast<Gtk3_State*>(user);
    void* dialog = s->gtk_file_chooser_dialog_new(c_text(title), nullptr, GTK_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                  static_cast<const char*>(nullptr));
    if (!dialog) return {};
    if (!use_dir(s, dialog, dir)) return finish(s, dialog, {});
    if (!use_filters(s, dialog, filters)) return finish(s, dialog, {});
    return run_and_finish(s, dialog);
}

Result<std::string_view> gtk3_save_file(void* user, std::string_view title, std::string_view dir,
                                        std::string_view file, std::span<const File_Filter> filters) {
    auto* s = static_cast<Gtk3_State*>(user);
    void* dialog = s->gtk_file_chooser_dialog_new(c_text(title), nullptr, GTK_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, static_cast<const char*>(nullptr));
    if (!dialog) return {};
    if (!use_dir(s, dialog, dir)) return finish(s, dialog, {});
    if (!file.empty()) s->gtk_file_chooser_set_current_name(dialog, c_text(file));
    if (!use_filters(s, dialog, filters)) return finish(s, dialog, {});
    s->gtk_file_chooser_set_create_folders(dialog, 1);
    if (!s->gtk_dialog_add_button(dialog, "_Save", GTK_RESPONSE_ACCEPT)) return finish(s, dialog, {});
    s->gtk_file_chooser_set_do_overwrite_confirmation(dialog, 1);
    return run_and_finish(s, dialog);
}

Result<std::string_view> gtk3_open_folder(void* user, std::string_view title, std::string_view dir) {
    auto* s = static_cast<Gtk3_State*>(user);
    void* dialog = s->gtk_file_chooser_dialog_new(c_text(title), nullptr, GTK_ACTION_SELECT_FOLDER, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                  static_cast<const char*>(nullptr));
    if (!dialog) return {};
    if (!use_dir(s, dialog, dir)) return finish(s, dialog, {});
    return run_and_finish(s, dialog);
}

}  // namespace

const Dialog_Provider gtk3_dialog_provider = {
    .name = "gtk3",
    .init = gtk3_init,
    .fini = gtk3_fini,
    .open_file = gtk3_open_file,
    .save_file = gtk3_save_file,
    .open_folder = gtk3_open_folder,
};

}  // namespace qio
