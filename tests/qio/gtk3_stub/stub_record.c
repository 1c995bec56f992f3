#include "stub_record.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char log_text[1 << 16];
static size_t log_used;
static int answers[16];
static int (*timeout_function)(void*);
static void* timeout_data;
static char filename[4096];
static int has_filename;

void stub_reset(void) {
    log_used = 0;
    log_text[0] = 0;
    answers[STUB_INIT_CHECK] = 1;
    answers[STUB_DIALOG_NEW] = 1;
    answers[STUB_SET_FOLDER] = 1;
    answers[STUB_RUN] = -3;
    answers[STUB_ADD_BUTTON] = 1;
    answers[STUB_FILTERS] = 1000;
    answers[STUB_PENDING] = 0;
    answers[STUB_PENDING_ON_DESTROY] = 0;
    answers[STUB_RUN_TICKS] = 0;
    answers[STUB_QUESTION_AT] = -1;
    answers[STUB_QUESTION] = -3;
    answers[STUB_LOADING] = 0;
    timeout_function = NULL;
    timeout_data = NULL;
    stub_set_filename("/chosen/file");
}

/* Runs at load time, before main or the return of dlopen, so the first call already finds the
   defaults. */
__attribute__((constructor)) static void stub_start(void) { stub_reset(); }

void stub_set_timeout(int (*function)(void*), void* data) {
    timeout_function = function;
    timeout_data = data;
}

int stub_fire_timeout(void) {
    if (!timeout_function) return 0;
    timeout_function(timeout_data);
    return 1;
}

void stub_set(int answer, int value) { answers[answer] = value; }
int stub_get(int answer) { return answers[answer]; }

void stub_set_filename(const char* name) {
    has_filename = name != NULL;
    snprintf(filename, sizeof filename, "%s", name ? name : "");
}

/* A new copy, as GTK gives one, for the caller to release with g_free. */
char* stub_copy_filename(void) { return has_filename ? strdup(filename) : NULL; }

void stub_record(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(log_text + log_used, sizeof log_text - log_used - 1, format, args);
    va_end(args);
    if (n < 0) return;
    log_used += (size_t)n;
    /* vsnprintf returns the length it wanted, not what it wrote, so a cut line can push log_used
       past the end. The cap at 65534 leaves the last two of the 65536 bytes for the newline and
       the terminator. */
    if (log_used > sizeof log_text - 2) log_used = sizeof log_text - 2;
    log_text[log_used++] = '\n';
    log_text[log_used] = 0;
}

const char* stub_log(void) { return log_text; }
