// The particle writer: the archive's fixed top level (file header, top group, versions, archive
// metadata, time sampling) written here, the points object through the object and property tree
// writer.
#include "qam/abc/particles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/log.h"
#include "qio/qio.h"

namespace qam::abc {

namespace {

// Slots of the archive's top group.
enum Top_Slot : u64 {
    FILE_VERSION_SLOT = 0,
    LIBRARY_VERSION_SLOT = 1,
    TOP_OBJECT_SLOT = 2,
    ARCHIVE_METADATA_SLOT = 3,
    TIME_SAMPLINGS_SLOT = 4,
    INDEXED_METADATA_SLOT = 5,
    TOP_SLOT_COUNT = 6,
};

// The first field of a time sampling entry is the largest sample count of the properties that use
// it: every property of a particle archive holds one sample.
constexpr u32 MAX_SAMPLE_COUNT = 1;

// Installs an allocator as the calling thread's for the life of the scope, so that the lists of the
// writer records (which take the context's allocator when made) come from it.
struct Installed_Allocator {
    core::Allocator saved;
    explicit Installed_Allocator(core::Allocator allocator) : saved(core::context().allocator) {
        core::context().allocator = allocator;
    }
    ~Installed_Allocator() { core::context().allocator = saved; }
    Installed_Allocator(const Installed_Allocator&) = delete;
    Installed_Allocator& operator=(const Installed_Allocator&) = delete;
};

// A frame rate whose time per cycle (1 / fps) a cyclic time sampling can hold: finite, positive and
// below the value that marks an acyclic sampling.
bool usable_fps(f64 fps) {
    if (!(fps > 0) || !std::isfinite(fps)) return false;
    const f64 inverse = 1 / fps;
    return std::isfinite(inverse) && inverse < ACYCLIC_TIME_PER_CYCLE;
}

template <class T>
std::span<const u8> bytes_of(std::span<const T> values) {
    return {reinterpret_cast<const u8*>(values.data()), values.size_bytes()};
}

bool put_u32(Ogawa_Writer* w, u32 value) { return write_bytes(w, &value, 4); }
bool put_f64(Ogawa_Writer* w, f64 value) { return write_bytes(w, &value, 8); }

bool store_top_slot(Archive_Writer* w, u64 slot, u64 word) {
    return write_group_slot(&w->ogawa, w->top_group, slot, word);
}

// Steps of the initialisation: the header, the top group, the version blocks, the archive metadata
// and the placeholders of the remaining slots. A failure here leaves the frozen flag at 0x00.
bool write_top_level(Archive_Writer* w) {
    Ogawa_Writer* o = &w->ogawa;

    // "Ogawa", the frozen flag (still being written), the version bytes, and the top group's
    // position, 0 until the group exists.
    u8 header[16] = {};
    std::memcpy(header, OGAWA_MAGIC, 5);
    header[OGAWA_FROZEN_OFFSET] = OGAWA_FROZEN_WRITING;
    header[6] = 0x00;
    header[7] = 0x01;
    if (!write_bytes(o, header, sizeof header)) return false;

    auto group = write_group(o, TOP_SLOT_COUNT);
    if (!group) return false;
    w->top_group = *group;
    if (!o->output.ogawa_write_at(&o->output, &w->top_group, 8, 8)) return false;

    auto file_version = write_i32_data(o, ABC_FILE_VERSION);
    if (!file_version || !store_top_slot(w, FILE_VERSION_SLOT, *file_version)) return false;
    auto library_version = write_i32_data(o, ABC_LIBRARY_VERSION);
    if (!library_version || !store_top_slot(w, LIBRARY_VERSION_SLOT, *library_version)) return false;

    // The two formatted values live on the stack: a finite "%.6f" takes at most 317 characters.
    char fps_text[400];
    std::snprintf(fps_text, sizeof fps_text, "%.6f", w->fps);
    char version_text[48];
    std::snprintf(version_text, sizeof version_text, "Alembic %d.%d.%d", 1, 7, 16);
    const Output_Metadata_Entry metadata[] = {
        {"FramesPerTimeUnit", fps_text},
        {"_ai_AlembicVersion", version_text},
        {"_ai_Description", "unknown"},
        {"_ai_Application", "Tollwick"},
        {"Tollwick_Version", "v1.0"},
    };
    if (!begin_data(o) || !write_metadata_text(o, metadata)) return false;
    auto metadata_block = end_data(o);
    if (!metadata_block || !store_top_slot(w, ARCHIVE_METADATA_SLOT, *metadata_block)) return false;

    return store_top_slot(w, TIME_SAMPLINGS_SLOT, OGAWA_EMPTY_DATA) &&
           store_top_slot(w, INDEXED_METADATA_SLOT, OGAWA_EMPTY_DATA) && store_top_slot(w, TOP_OBJECT_SLOT, 0);
}

// The time samplings block: one sampling of one time per frame, starting at the frame's time.
bool write_time_samplings(Archive_Writer* w, const Particle_Data* data) {
    core::log_info("write time samples");
    Ogawa_Writer* o = &w->ogawa;
    const Time_Sampling samplings[] = {
        {Time_Sampling_Type{1, w->inverse_fps}, std::span<const Chrono>(&data->start_time, 1)},
    };
    if (!begin_data(o)) return false;
    for (const Time_Sampling& sampling : samplings) {
        if (!put_u32(o, MAX_SAMPLE_COUNT) || !put_f64(o, sampling.type.time_per_cycle) ||
            !put_u32(o, static_cast<u32>(sampling.sample_times.size())))
            return false;
        for (Chrono time : sampling.sample_times) {
            if (!put_f64(o, time)) return false;
        }
    }
    auto block = end_data(o);
    return block && store_top_slot(w, TIME_SAMPLINGS_SLOT, *block);
}

Output_Property property(std::string_view name, Property_Type type, Plain_Old_Data_Type pod, u8 extent,
                         std::initializer_list<Output_Metadata_Entry> metadata, std::span<const u8> sample) {
    Output_Property p;
    p.name = name;
    p.type = type;
    p.data_type = Data_Type{pod, extent};
    p.metadata.assign(metadata.begin(), metadata.end());
    p.samples.push_back(sample);
    return p;
}

// The points object under an unnamed root; the root's group position. Every list made here comes
// from the installed allocator and is released before this returns, on every path.
std::optional<u64> write_points(Archive_Writer* w, const Particle_Data* data) {
    core::log_info("write particles");
    try {
        using P = Plain_Old_Data_Type;
        List<Output_Property> attributes;
        attributes.reserve(4);
        if (!add_vector(&attributes, reinterpret_cast<const f32*>(data->texture.data()), data->texture.size()) ||
            !add_scalar(&attributes, "density", data->density.data(), data->density.size()) ||
            !add_scalar(&attributes, "age", data->age.data(), data->age.size()) ||
            !add_scalar(&attributes, "size", data->size.data(), data->size.size()))
            return std::nullopt;

        // Written even when their arrays are empty (an empty sample), and ".arbGeomParams" even
        // without children.
        Output_Property geom;
        geom.name = ".geom";
        geom.type = Property_Type::Compound;
        geom.metadata = {{"schema", "AbcGeom_Points_v1"}, {"schemaBaseType", "AbcGeom_GeomBase_v1"}};
        geom.children.reserve(5);
        geom.children.push_back(property(".selfBnds", Property_Type::Scalar, P::Float64, 6,
                                         {{"interpretation", "box"}}, bytes_of(std::span<const f64>(data->bounds))));
        geom.children.push_back(property("P", Property_Type::Array, P::Float32, 3,
                                         {{"interpretation", "point"}, {"geoScope", "var"}}, bytes_of(data->positions)));
        geom.children.push_back(
            property(".pointIds", Property_Type::Array, P::Uint64, 1, {{"geoScope", "var"}}, bytes_of(data->ids)));
        geom.children.push_back(property(".velocities", Property_Type::Array, P::Float32, 3,
                                         {{"interpretation", "vector"}}, bytes_of(data->velocities)));
        Output_Property arb;
        arb.name = ".arbGeomParams";
        arb.type = Property_Type::Compound;
        arb.children = std::move(attributes);
        geom.children.push_back(std::move(arb));

        core::log_info("write root objects for particles");
        Output_Object points;
        points.name = data->name;
        points.metadata = {{"schema", "AbcGeom_Points_v1"},
                           {"schemaBaseType", "AbcGeom_GeomBase_v1"},
                           {"schemaObjTitle", "AbcGeom_Points_v1:.geom"}};
        points.properties.push_back(std::move(geom));
        Output_Object root;
        root.children.push_back(std::move(points));
        return write_object_headers(&w->ogawa, root.properties, root.children);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The header buffer goes back to the allocator it came from.
void release_buffer(Archive_Writer* w) { w->ogawa.scratch = List<u8>(w->ogawa.scratch.get_allocator()); }

}  // namespace

bool write_particles_to(const Ogawa_Output& sink, Particle_Data* data) {
    if (!data) return false;
    const Installed_Allocator installed(data->allocator);
    core::log_info("initialize alembic writer with stream");
    // A frame rate without a usable time per cycle would write an infinite or NaN time and an
    // unreadable "FramesPerTimeUnit": refused before anything is written.
    if (!usable_fps(data->fps)) return false;

    Archive_Writer w;
    ogawa_writer_init(&w.ogawa, sink.stream);
    w.ogawa.output = sink;
    w.fps = data->fps;
    w.inverse_fps = 1 / data->fps;

    if (!write_top_level(&w)) {
        release_buffer(&w);
        return false;
    }

    bool ok = write_time_samplings(&w, data);
    if (ok) {
        auto root = write_points(&w, data);
        ok = root && store_top_slot(&w, TOP_OBJECT_SLOT, *root);
    }

    // Finished: the frozen flag. An archive whose flag cannot be set still reads as being written,
    // so the write fails then.
    Ogawa_Output* out = &w.ogawa.output;
    const bool frozen = out->ogawa_write_at(out, &OGAWA_FROZEN_DONE, 1, OGAWA_FROZEN_OFFSET);
    release_buffer(&w);
    return ok && frozen;
}

bool write_particles(Context*, qio::Stream* stream, void* data, u64) {
    Ogawa_Output sink;
    sink.stream = stream;
    return write_particles_to(sink, static_cast<Particle_Data*>(data));
}

void* particles_clone(Context*, void* data, u64) {
    if (data) static_cast<Particle_Data*>(data)->ref_count.fetch_add(1);
    return data;
}

bool particles_release(Particle_Data* data) {
    if (!data || data->ref_count.fetch_sub(1) != 1) return false;
    // Only the holder that brought the count to 0 gets here; the arena releases its blocks under its
    // own lock.
    core::virtual_arena_destroy(&data->arena);
    return true;
}

void particles_free(Context*, void* data) { particles_release(static_cast<Particle_Data*>(data)); }

std::span<const Writer> abc_writer_rows() {
    static const Writer rows[] = {{"ABC", write_particles, particles_clone, particles_free}};
    return rows;
}

}  // namespace qam::abc
