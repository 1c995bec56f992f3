#pragma once
// Package qri: the render interface, a backend-neutral GPU layer. Objects come from fixed-capacity
// pools of the render context, commands are recorded into large command buffers from any thread
// under the context lock, and the main thread hands them to the selected backend once per frame.
#include "qri/arena.h"
#include "qri/backend.h"
#include "qri/belt.h"
#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/device.h"
#include "qri/device_info.h"
#include "qri/heap.h"
#include "qri/label.h"
#include "qri/pool.h"
#include "qri/program.h"
#include "qri/promise.h"
#include "qri/record.h"
#include "qri/resource.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "qri/timer.h"
#include "qri/types.h"
