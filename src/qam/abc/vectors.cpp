// Reading the vectors of an array sample into the scene's four-component vectors.
#include <cstring>

#include "core/log.h"
#include "qam/abc/abc.h"

namespace qam::abc {

// Picks one sample of a three-component array property and widens its Float32 or Float64 triples
// to float4 with a fourth component of 0, in memory from the caller's allocator. An index past the
// last sample reads sample 0. No samples or no whole triple gives an empty result with true; a
// missing array, another extent or component type, or a failed allocation gives false.
std::pair<F32_Vectors, bool> read_f32_vectors_from_array_to_fbx_vector(const Array_Property_Data* array,
                                                                         u64 sample_index,
                                                                         core::Allocator allocator) {
    if (!array || !array->header || array->header->header.data_type.extent != 3) return {{}, false};
    if (array->samples.empty()) return {{}, true};
    if (sample_index >= array->samples.size()) sample_index = 0;
    const Array_Sample& sample = array->samples[sample_index];
    const Plain_Old_Data_Type pod = array->header->header.data_type.pod;
    u64 component = 0;
    if (pod == Plain_Old_Data_Type::Float64) component = 8;
    else if (pod == Plain_Old_Data_Type::Float32) component = 4;
    if (component == 0) {
        core::log_warning("unknown array type");
        return {{}, false};
    }
    // The first dimension as the file states it, limited to the triples the bytes really hold.
    u64 count = sample.dims.empty() ? 0 : sample.dims[0];
    // Dividing by the size of a whole triple drops a partial one at the end: 30 bytes of Float32
    // hold 30 / 12 = 2 vectors, so a stated count of 3 becomes 2.
    const u64 held = sample.data.size() / (3 * component);
    if (count > held) count = held;
    if (count == 0) return {{}, true};

    auto* out = static_cast<qam::float4*>(core::mem_alloc(count * sizeof(qam::float4), alignof(qam::float4), allocator));
    if (!out) return {{}, false};
    const u8* p = sample.data.data();
    for (u64 i = 0; i < count; i++) {
        f32 v[3];
        if (component == 8) {
            for (int c = 0; c < 3; c++) {
                f64 d;
                std::memcpy(&d, p + (3 * i + c) * 8, 8);
                v[c] = static_cast<f32>(d);
            }
        } else {
            std::memcpy(v, p + 3 * i * 4, 12);
        }
        out[i] = {v[0], v[1], v[2], 0};
    }
    return {{out, count}, true};
}

}  // namespace qam::abc
