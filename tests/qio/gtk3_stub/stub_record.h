/* The recorder shared by the stand-ins for GTK 3, GLib and GObject: an ordered log of the calls they
   receive and the answers the test has scripted for them. */
#pragma once

enum Stub_Answer {
    STUB_INIT_CHECK,        /* gtk_init_check's result */
    STUB_DIALOG_NEW,        /* 0: gtk_file_chooser_dialog_new gives null */
    STUB_SET_FOLDER,        /* gtk_file_chooser_set_current_folder's result */
    STUB_RUN,               /* gtk_dialog_run's response */
    STUB_ADD_BUTTON,        /* 0: gtk_dialog_add_button gives null */
    STUB_FILTERS,           /* how many filters gtk_file_filter_new creates before giving null */
    STUB_PENDING,           /* events pending now */
    STUB_PENDING_ON_DESTROY, /* events that destroying a widget adds */
    STUB_RUN_TICKS,          /* how often gtk_dialog_run fires the timeout source before it answers */
    STUB_QUESTION_AT,        /* after how many firings the chooser opens its "replace?" question (-1: never) */
    STUB_QUESTION,           /* the user's answer to that question when its run is not answered before */
    STUB_LOADING             /* idle steps of the chooser's folder loading left; pending while the chooser lives */
};

/* A window of the stand-in GTK. Like a GObject instance it begins with what names its type, which is
   all the stand-in GObject's type check reads. */
struct Stub_Window {
    unsigned long type;
    struct Stub_Window* transient_for;
};
enum { STUB_DIALOG_TYPE = 80, STUB_WINDOW_TYPE = 81 };

/* A cell of GLib's doubly linked list, laid out as GLib lays it out. */
struct Stub_List {
    void* data;
    struct Stub_List* next;
    struct Stub_List* prev;
};

void stub_reset(void);
void stub_set(int answer, int value);
int stub_get(int answer);
/* The name gtk_file_chooser_get_filename gives; null: none. */
void stub_set_filename(const char* name);
char* stub_copy_filename(void);
void stub_record(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The one timeout source g_timeout_add made (none after g_source_remove); firing it calls it once and
   gives 0 when there is none. */
void stub_set_timeout(int (*function)(void*), void* data);
int stub_fire_timeout(void);
/* Every recorded call so far, one per line. */
const char* stub_log(void);
