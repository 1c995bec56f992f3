// Grid records of the "VDB" rows.
#include "core/log.h"
#include "qam/format_vdb.h"

namespace qam {

bool read_grid(Volume*, qio::Stream*) {
    core::log_error("Grid records are not supported yet");
    return false;
}

bool write_metadata(Volume*, Grid*, qio::Stream*) {
    core::log_error("Grid records are not supported yet");
    return false;
}

}  // namespace qam
