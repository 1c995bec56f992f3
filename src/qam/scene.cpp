/*
 * Tabulates at compile time the size, alignment and padding of the host's records, then compares
 * them with the bridge's table at run time. Differences are only printed; the caller gets no
 * result to act on.
 */
#include "qam/scene.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>

#include "context/context.h"

namespace qam {

namespace {

struct Host_Layout {
    const char* name;
    u64 size, align, padding;
};

template <class T>
constexpr Host_Layout host_layout(const char* name) {
    constexpr u64 public_end = offsetof(T, tail);
    constexpr u64 align = alignof(T);
    // Padding counts from the public end rounded up to the alignment, not from the tail's first
    // byte: with 64-bit pointers FBX_Mesh's public part ends at 140, rounds to 144, and 688 - 144
    // gives 544.
    return Host_Layout{name, sizeof(T), align, sizeof(T) - (public_end + align - 1) / align * align};
}

// In the bridge's row order.
constexpr Host_Layout host_layouts[context::FBX_LAYOUT_ROWS] = {
    host_layout<FBX_Animation>("FBX_Animation"),
    host_layout<FBX_Keyframe_Animation>("FBX_Keyframe_Animation"),
    host_layout<FBX_Vertex_Animation>("FBX_Vertex_Animation"),
    host_layout<FBX_Camera>("FBX_Camera"),
    host_layout<FBX_Light>("FBX_Light"),
    host_layout<FBX_Mesh>("FBX_Mesh"),
    host_layout<FBX_Model>("FBX_Model"),
    host_layout<FBX_Scene>("FBX_Scene"),
    host_layout<FBX_Bone>("FBX_Bone"),
    host_layout<FBX_Skeleton>("FBX_Skeleton"),
    host_layout<FBX_Vertices>("FBX_Vertices"),
};

void report(const char* item, const char* record, u64 host, u64 bridge) {
    const std::string line =
        fmt::format("{}({})\t\tdoes not match! - host: {}, bridge: {}\n", item, record, host, bridge);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once, so the line is not lost in the buffer if the process crashes later.
    std::fflush(stdout);
}

}  // namespace

void check_fbx_layout() { check_fbx_layout(context::fbx_layout_table()); }

void check_fbx_layout(const context::FBX_Record_Layout* bridge) {
    for (int row = 0; row < context::FBX_LAYOUT_ROWS; row++) {
        // Rows pair by index alone and no name is compared, so both tables must keep the same
        // order.
        const Host_Layout& host = host_layouts[row];
        if (host.padding != bridge[row].padding) report("padding_of", host.name, host.padding, bridge[row].padding);
        if (host.size != bridge[row].size) report("size_of", host.name, host.size, bridge[row].size);
        if (host.align != bridge[row].align) report("align_of", host.name, host.align, bridge[row].align);
    }
}

}  // namespace qam
