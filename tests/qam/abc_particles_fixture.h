#pragma once
// Shared pieces of the particle writer tests: particle records whose arrays live in their own arena,
// allocators that count or refuse, a sink that records or refuses chosen writes, and streams on the
// "mem" mount to write into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "abc_fixture.h"
#include "core/virtual_arena.h"
#include "qam/abc/particles.h"
#include "qio/qio.h"
#include "qio/qio_fixture.h"

namespace abc_particles_test {

using namespace qam::abc;

// How many entries each array of a record has.
struct Shape {
    u64 positions = 0, velocities = 0, ids = 0, texture = 0, density = 0, age = 0, size = 0;
};

inline Shape particles(u64 n, bool texture, bool density, bool age, bool size) {
    return Shape{n, n, n, texture ? n : 0, density ? n : 0, age ? n : 0, size ? n : 0};
}

// A producer's record: arena, allocator over it, one holder, and arrays of distinct values in the
// arena. The record itself lives outside the arena.
struct Particle_Record {
    Particle_Data data;

    explicit Particle_Record(const Shape& s, f64 fps = 24, f64 start_time = 2.5) {
        EXPECT_EQ(core::virtual_arena_init(&data.arena, 1 << 20), core::Virtual_Arena_Error::None);
        data.allocator = core::virtual_arena_allocator(&data.arena);
        data.ref_count.store(1);
        data.fps = fps;
        data.start_time = start_time;
        const char name[] = "sparks";
        char* stored = static_cast<char*>(core::virtual_arena_alloc(&data.arena, sizeof name, 1));
        std::memcpy(stored, name, sizeof name);
        data.name = std::string_view(stored, sizeof name - 1);
        const f64 bounds[6] = {-1.5, -2.25, -3.125, 4.5, 5.75, 6.0625};
        std::memcpy(data.bounds, bounds, sizeof bounds);
        data.positions = vectors(s.positions, 0.5f, -1.0f, 0.25f);
        data.velocities = vectors(s.velocities, -0.125f, 2.0f, 3.5f);
        data.ids = array<u64>(s.ids, [](u64 i) { return (u64{1} << 40) + 7 * i; });
        data.texture = vectors(s.texture, 0.001f, 0.002f, 0.003f);
        data.density = array<f32>(s.density, [](u64 i) { return 0.01f * static_cast<f32>(i) + 0.5f; });
        data.age = array<f32>(s.age, [](u64 i) { return static_cast<f32>(i) + 1.0f; });
        data.size = array<f32>(s.size, [](u64 i) { return 0.25f - 0.001f * static_cast<f32>(i); });
    }
    ~Particle_Record() { core::virtual_arena_destroy(&data.arena); }
    Particle_Record(const Particle_Record&) = delete;
    Particle_Record& operator=(const Particle_Record&) = delete;

    template <class T, class F>
    std::span<const T> array(u64 n, F value) {
        if (n == 0) return {};
        T* p = static_cast<T*>(core::virtual_arena_alloc(&data.arena, n * sizeof(T), alignof(T)));
        for (u64 i = 0; i < n; i++) p[i] = value(i);
        return {p, n};
    }
    std::span<const Particle_Vector> vectors(u64 n, f32 a, f32 b, f32 c) {
        return array<Particle_Vector>(n, [=](u64 i) {
            const f32 f = static_cast<f32>(i);
            return Particle_Vector{a * f, b * f + 1, c * f - 2};
        });
    }
};

template <class T>
std::vector<u8> bytes_of(std::span<const T> values) {
    const u8* p = reinterpret_cast<const u8*>(values.data());
    return std::vector<u8>(p, p + values.size_bytes());
}

// An allocator over the heap that counts what is outstanding and can refuse one chosen attempt
// (`refuse_at`, counting attempts from 0).
struct Counting_Allocator {
    i64 outstanding = 0;
    u64 attempts = 0;
    u64 allocations = 0;
    std::optional<u64> refuse_at;

    static void* proc(void* self, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
        auto* c = static_cast<Counting_Allocator*>(self);
        const core::Allocator heap = core::heap_allocator();
        switch (mode) {
        case core::Allocator_Mode::Alloc:
        case core::Allocator_Mode::Resize: {
            const bool refused = c->refuse_at && *c->refuse_at == c->attempts;
            c->attempts++;
            if (refused) return nullptr;
            void* p = mode == core::Allocator_Mode::Alloc ? core::mem_alloc(size, alignment, heap)
                                                          : core::mem_resize(old, old_size, size, alignment, heap);
            if (p) c->allocations++;
            if (p && !old) c->outstanding++;
            return p;
        }
        case core::Allocator_Mode::Free:
            if (old) c->outstanding--;
            core::mem_free(old, heap);
            return nullptr;
        case core::Allocator_Mode::Free_All: return nullptr;
        }
        return nullptr;
    }
    core::Allocator allocator() { return core::Allocator{proc, this}; }
};

inline void* refusing_proc(void*, core::Allocator_Mode, usize, usize, void*, usize) { return nullptr; }
inline core::Allocator refusing_allocator() { return core::Allocator{refusing_proc, nullptr}; }

// A sink over the real output procedures that records every call and refuses the call numbered
// `refuse` (counting from 0), once. Each call notes how many log lines had been written before it,
// which tells the stage of the write it belongs to.
struct Sink_Call {
    char kind;  // 'w' bytes, 'z' zeros
    u64 offset;
    u64 count;
    usize logs_before;
    bool refused;
};

struct Recording_Sink {
    std::vector<Sink_Call> calls;
    std::optional<usize> refuse;

    static Recording_Sink*& current() {
        static Recording_Sink* sink = nullptr;
        return sink;
    }
    bool note(char kind, u64 offset, u64 count) {
        const bool refused = refuse && *refuse == calls.size();
        calls.push_back({kind, offset, count, qio_test::captured_logs().size(), refused});
        return !refused;
    }
    static bool write_at(Ogawa_Output* out, const void* bytes, u64 count, u64 offset) {
        if (!current()->note('w', offset, count)) return false;
        return ogawa_write_at(out, bytes, count, offset);
    }
    static bool write_zeros(Ogawa_Output* out, u64 count, u64 offset) {
        if (!current()->note('z', offset, count)) return false;
        return ogawa_write_zeros(out, count, offset);
    }
    Ogawa_Output output(qio::Stream* stream) {
        current() = this;
        Ogawa_Output o;
        o.ogawa_write_at = write_at;
        o.ogawa_write_zeros = write_zeros;
        o.stream = stream;
        return o;
    }
};

// The index of the first captured log line with this text, or the number of lines.
inline usize log_index(std::string_view text) {
    const auto& logs = qio_test::captured_logs();
    for (usize i = 0; i < logs.size(); i++) {
        if (logs[i].text == text) return i;
    }
    return logs.size();
}

inline std::vector<std::string> info_lines() {
    std::vector<std::string> out;
    for (const auto& line : qio_test::captured_logs()) {
        if (line.level == core::Info) out.push_back(line.text);
    }
    return out;
}

// Streams on the "mem" mount, one new file each, and their content.
class Particle_Test : public qio_test::Qio_Test {
protected:
    std::vector<qio::Stream*> streams;

    void TearDown() override {
        for (qio::Stream* s : streams) qio::stream_cleanup(s, false);
        streams.clear();
        Recording_Sink::current() = nullptr;
        Qio_Test::TearDown();
    }

    qio::Stream* open_out() {
        std::string name = "particles_" + std::to_string(streams.size()) + ".abc";
        qio::Stream* s = open_on(ctx->mem_mount, name, qio::File_Flag::READ | qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_NE(s, nullptr);
        if (s) streams.push_back(s);
        return s;
    }

    static std::vector<u8> content(qio::Stream* s) {
        auto size = qio::stream_size(s);
        std::vector<u8> out(size.ok ? size.value : 0);
        if (!out.empty()) { EXPECT_EQ(qio::stream_read_at(s, out.data(), out.size(), 0), out.size()); }
        return out;
    }

    // Writes the record into a new stream through the row's write procedure.
    std::vector<u8> write(Particle_Data* data, bool* ok) {
        qio::Stream* s = open_out();
        *ok = s && write_particles(nullptr, s, data, 0);
        return s ? content(s) : std::vector<u8>();
    }
};

}  // namespace abc_particles_test
