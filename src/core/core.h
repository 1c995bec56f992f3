#pragma once
// The public face of package core: shared helpers every other package may use.
#include "core/types.h"
#include "core/context.h"
#include "core/log.h"
#include "core/hash.h"
#include "core/half.h"
#include "core/type_info.h"
#include "core/format.h"
#include "core/base64.h"
#include "core/record_serial.h"
