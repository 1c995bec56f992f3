#include "qts/qts.h"

// event_wait is implemented with the task system, which owns the job queue.
