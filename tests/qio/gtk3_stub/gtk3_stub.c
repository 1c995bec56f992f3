/* A stand-in for GTK 3 with the entry points the gtk3 dialog provider looks up. Every call is recorded;
   results come from the recorder's script. With STUB_INCOMPLETE one entry point is missing. */
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "stub_record.h"

/* The chooser; the "replace?" question it opens over itself; a popup window of the chooser (a menu's)
   that is not a dialog; and a dialog that is not the chooser's. */
static struct Stub_Window dialog_object = {STUB_DIALOG_TYPE, NULL};
static struct Stub_Window question_object = {STUB_DIALOG_TYPE, &dialog_object};
static struct Stub_Window popup_object = {STUB_WINDOW_TYPE, &dialog_object};
static struct Stub_Window other_object = {STUB_DIALOG_TYPE, NULL};
static int question_open;
static int chooser_alive;
static int button_object;

static const char* window_name(const void* window) {
    if (window == &dialog_object) return "dialog";
    if (window == &question_object) return "question";
    if (window == &popup_object) return "popup";
    if (window == &other_object) return "other";
    return "?";
}

static int filter_objects[64];
static int filters_made;

int gtk_init_check(int* argc, char*** argv) {
    stub_record("gtk_init_check %s", argc == NULL && argv == NULL ? "null null" : "arguments");
    /* GTK may leave SIGPIPE ignored; the provider puts the default back. */
    signal(SIGPIPE, SIG_IGN);
    filters_made = 0;
    return stub_get(STUB_INIT_CHECK);
}

void* gtk_file_chooser_dialog_new(const char* title, void* parent, int action, const char* first_button, ...) {
    char buttons[256] = "";
    size_t used = 0;
    va_list args;
    va_start(args, first_button);
    for (const char* label = first_button; label != NULL; label = va_arg(args, const char*)) {
        int response = va_arg(args, int);
        int n = snprintf(buttons + used, sizeof buttons - used, " %s:%d", label, response);
        if (n > 0 && (size_t)n < sizeof buttons - used) used += (size_t)n;
    }
    va_end(args);
    stub_record("dialog_new title=[%s] parent=%s action=%d buttons=[%s ]", title, parent ? "set" : "null", action,
                buttons);
    chooser_alive = stub_get(STUB_DIALOG_NEW) != 0;
    return chooser_alive ? &dialog_object : NULL;
}

char* gtk_file_chooser_get_filename(void* chooser) {
    (void)chooser;
    stub_record("get_filename");
    return stub_copy_filename();
}

void* gtk_file_chooser_get_filter(void* chooser) {
    (void)chooser;
    stub_record("get_filter");
    return NULL;
}

void gtk_file_chooser_add_filter(void* chooser, void* filter) {
    stub_record("add_filter %s %d", chooser == &dialog_object ? "dialog" : "?", (int)((int*)filter - filter_objects));
}

int gtk_file_chooser_set_current_folder(void* chooser, const char* folder) {
    (void)chooser;
    stub_record("set_current_folder [%s]", folder);
    return stub_get(STUB_SET_FOLDER);
}

void gtk_file_chooser_set_do_overwrite_confirmation(void* chooser, int confirm) {
    (void)chooser;
    stub_record("set_do_overwrite_confirmation %d", confirm);
}

char* gtk_file_chooser_get_current_name(void* chooser) {
    (void)chooser;
    stub_record("get_current_name");
    return NULL;
}

void gtk_file_chooser_set_create_folders(void* chooser, int create) {
    (void)chooser;
    stub_record("set_create_folders %d", create);
}

void gtk_file_chooser_set_current_name(void* chooser, const char* name) {
    (void)chooser;
    stub_record("set_current_name [%s]", name);
}

void* gtk_dialog_add_button(void* dialog, const char* label, int response) {
    (void)dialog;
    stub_record("add_button %s:%d", label, response);
    return stub_get(STUB_ADD_BUTTON) ? &button_object : NULL;
}

static int responded;
static int response_given;
static int question_responded;
static int question_response;
static int ticks;

/* One firing of the timeout source, while the user has not answered yet: STUB_RUN_TICKS firings in a
   chooser's run, those in its question's run included. */
static int tick(void) {
    if (ticks >= stub_get(STUB_RUN_TICKS)) return 0;
    ticks++;
    return stub_fire_timeout();
}

/* The chooser's question before it replaces a file, as GTK runs it when Save is pressed on a name that
   exists: a dialog of its own, transient for the chooser, in a main loop nested in the chooser's run.
   Only a response to the question ends that loop. Answered Replace (Accept), the chooser answers Accept
   unless it had an answer already. */
static void run_question(void) {
    stub_record("run question");
    question_open = 1;
    question_responded = 0;
    while (!question_responded && tick()) {
    }
    const int answer = question_responded ? question_response : stub_get(STUB_QUESTION);
    question_open = 0;
    stub_record("destroy question");
    if (answer == -3 && !responded) {
        responded = 1;
        response_given = answer;
    }
}

/* Fires the timeout source as often as scripted; a response given meanwhile ends the run with it. */
int gtk_dialog_run(void* dialog) {
    stub_record("run %s", window_name(dialog));
    responded = 0;
    ticks = 0;
    int asked = 0;
    while (!responded) {
        if (!asked && ticks == stub_get(STUB_QUESTION_AT)) {
            asked = 1;
            run_question();
            if (responded) break;
        }
        if (!tick()) break;
    }
    return responded ? response_given : stub_get(STUB_RUN);
}

void gtk_dialog_response(void* dialog, int response) {
    stub_record("response %s %d", window_name(dialog), response);
    if (dialog == &dialog_object) {
        responded = 1;
        response_given = response;
    } else if (dialog == &question_object && question_open) {
        question_responded = 1;
        question_response = response;
    }
}

unsigned long gtk_dialog_get_type(void) { return STUB_DIALOG_TYPE; }

void* gtk_window_get_transient_for(void* window) { return ((struct Stub_Window*)window)->transient_for; }

/* A new list of the windows there are, for the caller to release with g_list_free. */
struct Stub_List* gtk_window_list_toplevels(void) {
    struct Stub_Window* windows[] = {&other_object, &dialog_object, &popup_object, &question_object};
    const int count = question_open ? 4 : 3;
    struct Stub_List* list = NULL;
    for (int i = count - 1; i >= 0; i--) {
        struct Stub_List* cell = malloc(sizeof *cell);
        if (!cell) abort();
        cell->data = windows[i];
        cell->next = list;
        cell->prev = NULL;
        if (list) list->prev = cell;
        list = cell;
    }
    return list;
}

static int loading(void) { return chooser_alive && stub_get(STUB_LOADING) > 0; }

int gtk_events_pending(void) { return stub_get(STUB_PENDING) > 0 || loading(); }

/* A pending event first; otherwise a step of the chooser's loading, which GLib runs when idle. */
int gtk_main_iteration(void) {
    if (stub_get(STUB_PENDING) > 0) {
        stub_record("main_iteration");
        stub_set(STUB_PENDING, stub_get(STUB_PENDING) - 1);
    } else if (loading()) {
        stub_record("load_step");
        stub_set(STUB_LOADING, stub_get(STUB_LOADING) - 1);
    }
    return 0;
}

/* Destroying the chooser ends its loading. */
void gtk_widget_destroy(void* widget) {
    stub_record("destroy %s", window_name(widget));
    if (widget == &dialog_object) chooser_alive = 0;
    stub_set(STUB_PENDING, stub_get(STUB_PENDING) + stub_get(STUB_PENDING_ON_DESTROY));
}

void* gtk_file_filter_new(void) {
    stub_record("filter_new");
    if (filters_made >= stub_get(STUB_FILTERS) || filters_made >= 64) return NULL;
    return &filter_objects[filters_made++];
}

void gtk_file_filter_set_name(void* filter, const char* name) {
    stub_record("filter_set_name %d [%s]", (int)((int*)filter - filter_objects), name);
}

#ifndef STUB_INCOMPLETE
const char* gtk_file_filter_get_name(void* filter) {
    (void)filter;
    stub_record("filter_get_name");
    return "";
}
#endif

void gtk_file_filter_add_pattern(void* filter, const char* pattern) {
    stub_record("filter_add_pattern %d [%s]", (int)((int*)filter - filter_objects), pattern);
}
