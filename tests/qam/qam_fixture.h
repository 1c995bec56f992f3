#pragma once
// Shared fixture of the asset-system tests: the file-system fixture's mounts, a task system with four
// workers, an asset context with test format rows, and "flaky", a driver over files in memory whose
// streams can be told to be not ready, to lose writes or to fail at close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qam/qam.h"
#include "qio/qio.h"
#include "qio/qio_fixture.h"
#include "qts/helpers.h"
#include "qts/qts.h"

namespace qam_test {

using qio_test::as_bytes;
using qts_test::eventually;

// ---- Objects of the test formats -----------------------------------------------------------------

// The object of the text readers and of the "TXT" writer, with a reference count so that the writer's
// clone can share it.
struct Text {
    std::string content;
    std::string kind;  // the reader that made it
    std::atomic<int> references{1};
};

// What the test rows saw. Rows run on workers, so everything is under `mutex`.
struct Recorder {
    std::mutex mutex;
    int reads = 0;  // objects made by readers
    int frees = 0;  // reader objects freed
    int clone_frees = 0;
    std::vector<u64> clone_flags;
    std::vector<u64> write_flags;
    std::vector<bool> layer_owned;  // per image write: whether the clone owned its first layer's pixels
    std::vector<qam::Image_Format> layer_format;

    int get_reads() {
        std::lock_guard g(mutex);
        return reads;
    }
    int get_frees() {
        std::lock_guard g(mutex);
        return frees;
    }
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline void reset_recorder() {
    Recorder& r = recorder();
    std::lock_guard g(r.mutex);
    r.reads = r.frees = r.clone_frees = 0;
    r.clone_flags.clear();
    r.write_flags.clear();
    r.layer_owned.clear();
    r.layer_format.clear();
}

// A gate that readers can be told to wait at (for tests that need a request held by a worker).
inline qts_test::Gate*& read_gate() {
    static qts_test::Gate* gate = nullptr;
    return gate;
}

// ---- Test rows -----------------------------------------------------------------------------------

inline bool starts_with(qio::Stream* s, std::string_view magic) {
    std::string head(magic.size(), '\0');
    if (!qio::stream_read_full(s, head.data(), head.size())) return false;
    return head == magic;
}

inline qam::Read_Result read_text(qio::Stream* s, const char* kind) {
    auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
    if (!ok) return {};
    auto* t = new Text();
    t->content.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    t->kind = kind;
    core::mem_free(bytes.data(), core::heap_allocator());
    std::lock_guard g(recorder().mutex);
    recorder().reads++;
    return {t, true};
}

inline void free_text(qam::Context*, void* data) {
    delete static_cast<Text*>(data);
    std::lock_guard g(recorder().mutex);
    recorder().frees++;
}

// "TXT": content beginning with "TXT:".
inline bool txt_test(qam::Context*, qio::Stream* s) { return starts_with(s, "TXT:"); }
inline qam::Read_Result txt_read(qam::Context*, qio::Stream* s, u64) { return read_text(s, "TXT"); }
// "TX2": also accepts "TXT:" content (registered after "TXT").
inline qam::Read_Result tx2_read(qam::Context*, qio::Stream* s, u64) { return read_text(s, "TX2"); }
// "BAD": accepts "BAD!" and then fails to read it.
inline bool bad_test(qam::Context*, qio::Stream* s) { return starts_with(s, "BAD!"); }
inline qam::Read_Result bad_read(qam::Context*, qio::Stream*, u64) { return {}; }
// "BLOB": chosen only by name; reads anything, including nothing.
inline bool never_test(qam::Context*, qio::Stream*) { return false; }
inline qam::Read_Result blob_read(qam::Context*, qio::Stream* s, u64) { return read_text(s, "BLOB"); }
// "GATED": chosen only by name; waits at the read gate before reading.
inline qam::Read_Result gated_read(qam::Context*, qio::Stream* s, u64) {
    if (qts_test::Gate* g = read_gate()) qts_test::Gate::job(g, 0);
    return read_text(s, "GATED");
}

// "TIM": a tiny image format: "TIM1", u32 width, u32 height, u16 format, then the pixels. Flag bit 1
// makes the layer GPU-ready, bit 4 runs the transform, as the image readers do.
inline bool tim_test(qam::Context*, qio::Stream* s) { return starts_with(s, "TIM1"); }
inline qam::Read_Result tim_read(qam::Context* ctx, qio::Stream* s, u64 flags) {
    auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
    if (!ok) return {};
    std::unique_ptr<u8, void (*)(u8*)> hold(bytes.data(), [](u8* p) { core::mem_free(p, core::heap_allocator()); });
    if (bytes.size() < 14) return {};
    u32 w, h;
    u16 f;
    std::memcpy(&w, bytes.data() + 4, 4);
    std::memcpy(&h, bytes.data() + 8, 4);
    std::memcpy(&f, bytes.data() + 12, 2);
    qam::Image* image = qam::image_new("");
    if (!qam::image_add_layer(image, "main", static_cast<qam::Image_Format>(f), {w, h}, bytes.subspan(14),
                              qam::Layer_Data_Mode::COPY) ||
        ((flags & 2) && !qam::image_layer_to_gpu(image)) ||
        ((flags & 16) && !qam::image_layer_transform(image, ctx->qts_ctx))) {
        qam::image_free(image);
        return {};
    }
    return {image, true};
}
inline std::string tim_bytes(u32 w, u32 h, qam::Image_Format f, std::string_view pixels) {
    std::string out = "TIM1";
    out.append(reinterpret_cast<const char*>(&w), 4);
    out.append(reinterpret_cast<const char*>(&h), 4);
    u16 v = static_cast<u16>(f);
    out.append(reinterpret_cast<const char*>(&v), 2);
    out.append(pixels);
    return out;
}

// "NOL": "NOL!" content gives an image without any layer.
inline bool nol_test(qam::Context*, qio::Stream* s) { return starts_with(s, "NOL!"); }
inline qam::Read_Result nol_read(qam::Context*, qio::Stream*, u64) { return {qam::image_new("empty"), true}; }

// Writer "TXT": the clone copies, or shares with flag bit 0; the write stores the text.
inline void* txt_clone(qam::Context*, void* data, u64 flags) {
    auto* t = static_cast<Text*>(data);
    {
        std::lock_guard g(recorder().mutex);
        recorder().clone_flags.push_back(flags);
    }
    if (flags & 1) {
        t->references++;
        return t;
    }
    auto* copy = new Text();
    copy->content = t->content;
    return copy;
}
inline void txt_clone_free(qam::Context*, void* data) {
    auto* t = static_cast<Text*>(data);
    if (--t->references == 0) delete t;
    std::lock_guard g(recorder().mutex);
    recorder().clone_frees++;
}
inline bool txt_write(qam::Context*, qio::Stream* dst, void* data, u64 flags) {
    {
        std::lock_guard g(recorder().mutex);
        recorder().write_flags.push_back(flags);
    }
    const std::string& c = static_cast<Text*>(data)->content;
    return qio::stream_write_full(dst, c.data(), c.size());
}
// Writer "LIAR": writes and answers true whatever happened.
inline bool liar_write(qam::Context* ctx, qio::Stream* dst, void* data, u64 flags) {
    txt_write(ctx, dst, data, flags);
    return true;
}
// Writer "NOPE": writes and answers false.
inline bool nope_write(qam::Context* ctx, qio::Stream* dst, void* data, u64 flags) {
    txt_write(ctx, dst, data, flags);
    return false;
}
// Writer "NULLCLONE": its clone gives nothing.
inline void* null_clone(qam::Context*, void*, u64 flags) {
    std::lock_guard g(recorder().mutex);
    recorder().clone_flags.push_back(flags);
    return nullptr;
}

// Image writers "IMG" and "RAW" (the latter named like the real row, whose flags word is options):
// write the first layer's pixels and note whether the clone owned them.
inline bool image_bytes_write(qam::Context*, qio::Stream* dst, void* data, u64 flags) {
    const qam::Image_Layer* layer = qam::image_first_layer(static_cast<qam::Image*>(data));
    if (!layer) return false;
    {
        std::lock_guard g(recorder().mutex);
        recorder().write_flags.push_back(flags);
        recorder().layer_owned.push_back(layer->owned);
        recorder().layer_format.push_back(layer->format);
    }
    return qio::stream_write_full(dst, layer->data.data(), layer->data.size());
}

inline const std::vector<qam::Reader>& test_readers() {
    static const std::vector<qam::Reader> rows = {
        {"TXT", txt_test, txt_read, free_text},
        {"TX2", txt_test, tx2_read, free_text},
        {"BAD", bad_test, bad_read, free_text},
        {"TIM", tim_test, tim_read, qam::image_free_untyped},
        {"NOL", nol_test, nol_read, qam::image_free_untyped},
        {"BLOB", never_test, blob_read, free_text},
        {"GATED", never_test, gated_read, free_text},
    };
    return rows;
}

inline const std::vector<qam::Writer>& test_writers() {
    static const std::vector<qam::Writer> rows = {
        {"TXT", txt_write, txt_clone, txt_clone_free},
        {"LIAR", liar_write, txt_clone, txt_clone_free},
        {"NOPE", nope_write, txt_clone, txt_clone_free},
        {"NULLCLONE", txt_write, null_clone, txt_clone_free},
        {"IMG", image_bytes_write, qam::image_clone, qam::image_free_untyped},
        {"RAW", image_bytes_write, qam::image_clone, qam::image_free_untyped},
    };
    return rows;
}

// ---- The "flaky" driver --------------------------------------------------------------------------

struct Flaky_Disk {
    std::mutex mutex;
    std::map<std::string, std::vector<u8>> files;
    int not_ready = 0;  // `ready` answers false this many more times
    int ready_calls = 0;
    int opens = 0;
    int open_now = 0;
    u64 write_budget = ~u64{0};  // bytes that can still be written
    int write_errno = 0;         // what a write beyond the budget leaves in errno, as a host's would
    bool fail_close = false;     // `close` reports data it could not store
    std::vector<std::string> removed;
};

struct Flaky_File {
    Flaky_Disk* disk;
    std::string path;
};

inline Flaky_Disk* flaky_of(qio::Mount* m) { return static_cast<Flaky_Disk*>(m->instance); }

inline const qio::Mount_Operations& flaky_operations() {
    static const qio::Mount_Operations ops = {
        .name = "flaky",
        .init = [](qio::Context*, const qio::Mount_Request& r) -> qio::Result<void*> { return {r.pointer, true}; },
        .fini = [](qio::Context*, void*) {},
        .open = [](qio::Mount* m, std::string_view path, u8 flags) -> qio::Result<qio::File*> {
            Flaky_Disk* d = flaky_of(m);
            std::lock_guard g(d->mutex);
            std::string p(path);
            if (flags & qio::File_Flag::CREATE) {
                d->files[p].clear();
            } else if (!d->files.count(p)) {
                return {};
            }
            d->opens++;
            d->open_now++;
            return {reinterpret_cast<qio::File*>(new Flaky_File{d, p}), true};
        },
        .close = [](qio::Mount*, qio::File* f) {
            auto* file = reinterpret_cast<Flaky_File*>(f);
            Flaky_Disk* d = file->disk;
            delete file;
            std::lock_guard g(d->mutex);
            d->open_now--;
            return !d->fail_close;
        },
        .read_at = [](qio::Mount*, qio::File* f, void* dst, u64 size, u64 offset) -> u64 {
            auto* file = reinterpret_cast<Flaky_File*>(f);
            std::lock_guard g(file->disk->mutex);
            const std::vector<u8>& b = file->disk->files[file->path];
            u64 n = offset >= b.size() ? 0 : std::min<u64>(size, b.size() - offset);
            if (n) std::memcpy(dst, b.data() + offset, n);
            return n;
        },
        .write_at = [](qio::Mount*, qio::File* f, const void* src, u64 size, u64 offset) -> u64 {
            auto* file = reinterpret_cast<Flaky_File*>(f);
            Flaky_Disk* d = file->disk;
            std::lock_guard g(d->mutex);
            u64 n = std::min(size, d->write_budget);
            if (n) {
                std::vector<u8>& b = d->files[file->path];
                if (b.size() < offset + n) b.resize(offset + n);
                std::memcpy(b.data() + offset, src, n);
                d->write_budget -= n;
            }
            if (n == 0 && d->write_errno) errno = d->write_errno;
            return n;
        },
        .stat = [](qio::Mount*, qio::File* f) -> qio::Result<u64> {
            auto* file = reinterpret_cast<Flaky_File*>(f);
            std::lock_guard g(file->disk->mutex);
            return {file->disk->files[file->path].size(), true};
        },
        .truncate = [](qio::Mount*, qio::File* f, u64 size) {
            auto* file = reinterpret_cast<Flaky_File*>(f);
            std::lock_guard g(file->disk->mutex);
            file->disk->files[file->path].resize(size);
            return true;
        },
        .flush = [](qio::Mount*, qio::File*) { return true; },
        .ready = [](qio::Mount*, qio::File* f) {
            Flaky_Disk* d = reinterpret_cast<Flaky_File*>(f)->disk;
            std::lock_guard g(d->mutex);
            d->ready_calls++;
            if (d->not_ready > 0) {
                d->not_ready--;
                return false;
            }
            return true;
        },
        .remove = [](qio::Mount* m, std::string_view path) {
            Flaky_Disk* d = flaky_of(m);
            std::lock_guard g(d->mutex);
            d->removed.emplace_back(path);
            return d->files.erase(std::string(path)) == 1;
        },
    };
    return ops;
}

// ---- The fixture ---------------------------------------------------------------------------------

class Qam_Test : public qio_test::Qio_Test {
protected:
    qts::Context tasks;
    qam::Context* am = nullptr;
    bool finalized = false;  // a test that calls qam::fini itself sets this
    Flaky_Disk flaky;

    void SetUp() override {
        Qio_Test::SetUp();
        reset_recorder();
        read_gate() = nullptr;
        ASSERT_TRUE(qts::init(tasks, 4));
        am = new qam::Context();
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, test_readers(), test_writers()));
        must_mount("flaky", &flaky_operations(), qio::Mount_Request::from_pointer(0, &flaky));
    }

    void TearDown() override {
        if (!finalized) qam::fini(am);
        delete am;
        qts::fini(tasks);
        read_gate() = nullptr;
        Qio_Test::TearDown();
    }

    // Waits for the request (with a generous limit) and returns its final status.
    qam::Status finish(qam::Resource* r) {
        EXPECT_NE(r, nullptr);
        if (!r) return qam::Status::PENDING;
        EXPECT_TRUE(eventually([&] { return qam::resource_status(r) != qam::Status::PENDING; }));
        return qam::resource_status(r);
    }

    static qam::Resource_Private* priv(qam::Resource* r) { return static_cast<qam::Resource_Private*>(r); }
    static qam::Asset* asset_of(qam::Resource* r) { return static_cast<qam::Asset*>(priv(r)->data); }

    // Waits until every disposed request has been freed and every pool released.
    bool settled() {
        return eventually([&] {
            std::lock_guard a(am->dispose_mutex.mutex);
            std::lock_guard b(am->mutex.mutex);
            return am->disposed.empty() && am->future_pools.empty() && am->request_count.load() == 0;
        });
    }

    std::string write_host(std::string_view name, std::string_view bytes) {
        std::string path = host(name);
        qio_test::write_host_file(path, bytes);
        return path;
    }

    void put_flaky(const std::string& path, std::string_view bytes) {
        std::lock_guard g(flaky.mutex);
        flaky.files[path].assign(bytes.begin(), bytes.end());
    }
    std::optional<std::string> flaky_file(const std::string& path) {
        std::lock_guard g(flaky.mutex);
        auto it = flaky.files.find(path);
        if (it == flaky.files.end()) return std::nullopt;
        return std::string(it->second.begin(), it->second.end());
    }
};

}  // namespace qam_test
