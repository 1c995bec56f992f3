#pragma once
// Package qts: the task system (worker threads fed from one FIFO queue) and synchronisation types.
#include "qts/sync.h"
