/* A stand-in for GObject with the entry points the gtk3 dialog provider looks up. */
#include <stddef.h>

#include "stub_record.h"

/* No count is kept: the object comes back unchanged, and the log is the one trace that a reference
   was taken. */
void* g_object_ref(void* object) {
    stub_record("g_object_ref");
    return object;
}

void g_object_unref(void* object) {
    (void)object;
    stub_record("g_object_unref");
}

unsigned long g_signal_connect_data(void* instance, const char* signal, void (*handler)(void), void* data,
                                    void (*destroy)(void*, void*), int flags) {
    (void)instance, (void)handler, (void)data, (void)destroy, (void)flags;
    stub_record("g_signal_connect_data %s", signal);
    return 1;
}

void g_signal_handler_disconnect(void* instance, unsigned long id) {
    (void)instance;
    stub_record("g_signal_handler_disconnect %lu", id);
}

/* Types must match exactly, with no notion of a parent type: an object of type 80 asked about 81
   gives 0. Null gives 0 before anything is read. */
int g_type_check_instance_is_a(void* instance, unsigned long type) {
    return instance != NULL && ((struct Stub_Window*)instance)->type == type;
}
