/* A stand-in for GLib with the entry points the gtk3 dialog provider looks up. The timeout source is
   kept by the recorder (not recorded as a call); the stand-in GTK fires it while a dialog runs. */
#include <stdlib.h>

#include "stub_record.h"

void g_free(void* memory) {
    stub_record("g_free");
    free(memory);
}

unsigned g_timeout_add(unsigned interval, int (*function)(void*), void* data) {
    (void)interval;
    stub_set_timeout(function, data);
    return 7;
}

int g_source_remove(unsigned id) {
    if (id != 7) return 0;
    stub_set_timeout(NULL, NULL);
    return 1;
}

void g_list_free(struct Stub_List* list) {
    while (list) {
        struct Stub_List* next = list->next;
        free(list);
        list = next;
    }
}
