/* A stand-in for GLib with the one entry point the gtk3 dialog provider looks up. */
#include <stdlib.h>

#include "stub_record.h"

void g_free(void* memory) {
    stub_record("g_free");
    free(memory);
}
