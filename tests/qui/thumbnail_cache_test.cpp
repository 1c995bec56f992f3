// The thumbnail cache over the real asset and task systems: entries registered by path, project files
// whose stored record is read on a worker, the frame step (two uploads per frame, failures, eviction),
// `clear`, and the record's refusal of known keys of another kind.
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "thumbnail_fixture.h"

// Refused allocations on demand: while `size` is set on a thread, every nothrow allocation of exactly
// that many bytes made on that thread fails and is counted. The asset system allocates its read
// requests this way, so a read that cannot be started is had without exhausting memory.
namespace refused_allocation {
thread_local std::size_t size = 0;
thread_local int count = 0;
}  // namespace refused_allocation

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (refused_allocation::size != 0 && n == refused_allocation::size) {
        ++refused_allocation::count;
        return nullptr;
    }
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using namespace thumbnail_test;
namespace th = qui::thumbnail;

class Thumbnail_Cache_Test : public ::testing::Test {
protected:
    Thumbnail_Services s;
    void SetUp() override {
        s.start(true);
        s.ctx.tasks = &s.tasks;
    }
    void TearDown() override {
        th::fini(&s.ctx);
        EXPECT_TRUE(s.ctx.thumbnails.empty()) << "an entry the test owns was left";
        s.stop();
    }

    static usize made_count() {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        return r.made.size();
    }
    static std::vector<icons_test::Made_Texture> made() {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        return r.made;
    }

    // The entry's read has finished (so the next `update` sees its final status).
    static void settle(th::Thumbnail* t) {
        if (t->resource) qam::resource_wait(t->resource);
    }
    // The project entry's record has been delivered.
    static void deliver(th::Thumbnail* t) {
        t->project->event.mutex.lock();
        while (t->project->pending.load()) qts::event_wait(t->project->event);
        t->project->event.mutex.unlock();
    }

    std::string put(const std::string& name, std::span<const u8> bytes) {
        const std::string path = "mem://" + name;
        EXPECT_TRUE(qio::write_entire_file(path, bytes));
        return path;
    }

    // An RGB PNG written by the asset system's PNG writer.
    std::vector<u8> rgb_png(i32 w, i32 h) {
        std::vector<u8> rgb;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) {
                const Pixel p = gradient(x, y, w, h);
                rgb.insert(rgb.end(), p.begin(), p.end());
            }
        qam::Image* image = qam::image_new("main");
        qam::image_add_layer(image, "main", qam::Image_Format::RGB_UNORM8, {u32(w), u32(h)}, rgb,
                             qam::Layer_Data_Mode::COPY);
        const std::string path = "mem://png_" + std::to_string(s.written++) + ".png";
        qam::Resource* write = qam::write_file(s.assets, path, "PNG", image, 0);
        std::vector<u8> out;
        if (write) {
            qam::resource_wait(write);
            EXPECT_EQ(qam::resource_status(write), qam::Status::COMPLETED);
            qam::dispose(write);
            auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
            if (ok) {
                out.assign(bytes.begin(), bytes.end());
                core::mem_free(bytes.data(), core::heap_allocator());
            }
        }
        qam::image_free(image);
        EXPECT_FALSE(out.empty());
        return out;
    }

    // A project-like document: an Object with a few pairs ahead of "thumbnail" (whose value `thumb`
    // writes, none when empty) and a large pair after it, which the lazy reader never needs.
    template <class F>
    std::string project_file(const std::string& name, F&& thumb, bool with_thumbnail = true) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        qse::write_tag(&w, qse::Value_Tag::Object);
        qse::write_tag_and_string(&w, "app_id");
        qse::write_value(&w, qse::Value::of_string("test"));
        qse::write_tag_and_string(&w, "tags");
        qse::write_tag(&w, qse::Value_Tag::Array);
        qse::write_value(&w, qse::Value::of_string("hills"));
        qse::write_tag(&w, qse::Value_Tag::End);
        if (with_thumbnail) {
            qse::write_tag_and_string(&w, "thumbnail");
            thumb(&w);
        }
        qse::write_tag_and_string(&w, "graph");
        const std::vector<u8> filler(20000, 7);
        qse::write_value(&w, qse::Value::of_bytes(filler.data(), filler.size()));
        qse::write_tag(&w, qse::Value_Tag::End);
        EXPECT_FALSE(w.failed);
        const std::vector<u8> doc(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
        qse::destroy_writer(&w);
        return put(name, doc);
    }
};

TEST_F(Thumbnail_Cache_Test, DisposeOfNoneDoesNothing) { th::dispose(nullptr); }

TEST_F(Thumbnail_Cache_Test, CachedFileIsReturnedOnlyOnceLoadedAndReadOnce) {
    const std::string path = put("a.jpg", s.write_gradient_jpg(12, 8));
    th::Thumbnail* first = th::file(&s.ctx, path, true);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->cached);
    EXPECT_FALSE(first->uploaded);
    EXPECT_EQ(th::file(&s.ctx, path, true), nullptr) << "still loading: none, and no second entry";
    EXPECT_EQ(s.ctx.thumbnails.size(), 1u);
    EXPECT_EQ(s.ctx.cache.size(), 1u);
    settle(first);
    EXPECT_EQ(th::file(&s.ctx, path, true), nullptr) << "the read finished, but no texture before update";
    th::update(&s.ctx);
    EXPECT_TRUE(first->uploaded);
    EXPECT_NE(first->texture, nullptr);
    EXPECT_EQ(first->width, 12);
    EXPECT_EQ(first->height, 8);
    EXPECT_TRUE(s.ctx.pending.empty());
    EXPECT_EQ(th::file(&s.ctx, path, true), first);
    EXPECT_EQ(s.ctx.thumbnails.size(), 1u);
    EXPECT_EQ(made_count(), 1u);
}

TEST_F(Thumbnail_Cache_Test, UncachedFileMakesOneEntryPerCallAndRegistersNothing) {
    const std::string path = put("b.jpg", s.write_gradient_jpg(8, 8));
    th::Thumbnail* a = th::file(&s.ctx, path, false);
    th::Thumbnail* b = th::file(&s.ctx, path, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->resource, nullptr);
    EXPECT_NE(b->resource, nullptr);
    EXPECT_NE(a->resource, b->resource);
    EXPECT_TRUE(s.ctx.cache.empty());
    EXPECT_FALSE(a->cached || b->cached);
    th::clear(&s.ctx);
    EXPECT_EQ(s.ctx.thumbnails.size(), 2u) << "clear leaves entries their callers own";
    th::dispose(a);
    th::dispose(b);
}

TEST_F(Thumbnail_Cache_Test, TwoTexturesPerUpdate) {
    const std::string path = put("c.jpg", s.write_gradient_jpg(8, 4));
    th::Thumbnail* t[3];
    for (auto& e : t) {
        e = th::file(&s.ctx, path, false);
        settle(e);
    }
    th::update(&s.ctx);
    EXPECT_TRUE(t[0]->uploaded);
    EXPECT_TRUE(t[1]->uploaded);
    EXPECT_FALSE(t[2]->uploaded) << "the third waits for the next frame";
    EXPECT_EQ(made_count(), 2u);
    ASSERT_EQ(s.ctx.pending.size(), 1u);
    EXPECT_EQ(s.ctx.pending[0], t[2]);
    th::update(&s.ctx);
    EXPECT_TRUE(t[2]->uploaded);
    EXPECT_EQ(made_count(), 3u);
    EXPECT_TRUE(s.ctx.pending.empty());
    for (auto* e : t) th::dispose(e);
}

TEST_F(Thumbnail_Cache_Test, MissingPathFailsLeavesTheWalkAndIsNeverRetried) {
    th::Thumbnail* t = th::file(&s.ctx, "mem://missing.png", true);
    ASSERT_NE(t, nullptr);
    settle(t);
    th::update(&s.ctx);
    EXPECT_TRUE(t->failed);
    EXPECT_FALSE(t->uploaded);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_TRUE(s.ctx.pending.empty()) << "a failed entry leaves the per-frame walk";
    qam::Resource* read = t->resource;
    EXPECT_EQ(th::file(&s.ctx, "mem://missing.png", true), nullptr);
    th::update(&s.ctx);
    EXPECT_EQ(th::file(&s.ctx, "mem://missing.png", true), nullptr);
    EXPECT_EQ(s.ctx.thumbnails.size(), 1u);
    EXPECT_EQ(t->resource, read) << "no second read";
    EXPECT_EQ(s.ctx.cache.size(), 1u) << "a failed entry stays registered";
}

TEST_F(Thumbnail_Cache_Test, EvictionKeepsNinetyFiveRegisteredOldestGoFirst) {
    // An unregistered entry made first is never evicted, even though it is the oldest.
    th::Thumbnail* own = th::file(&s.ctx, "mem://own.png", false);
    std::vector<std::string> paths;
    for (int k = 0; k < 97; ++k) {
        paths.push_back("mem://card_" + std::to_string(k) + ".png");
        ASSERT_NE(th::project(&s.ctx, paths.back()), nullptr);
    }
    EXPECT_EQ(s.ctx.cache.size(), 97u);
    th::update(&s.ctx);
    EXPECT_EQ(s.ctx.cache.size(), 95u);
    EXPECT_EQ(s.ctx.cache.count(paths[0]), 0u);
    EXPECT_EQ(s.ctx.cache.count(paths[1]), 0u);
    EXPECT_EQ(s.ctx.cache.count(paths[2]), 1u);
    EXPECT_EQ(s.ctx.cache.count(paths[96]), 1u);
    EXPECT_EQ(s.ctx.thumbnails.size(), 96u);
    EXPECT_EQ(s.ctx.thumbnails.front(), own);
    th::dispose(own);
}

TEST_F(Thumbnail_Cache_Test, ClearDisposesOnlyRegisteredEntries) {
    const std::vector<u8> jpg = s.write_gradient_jpg(8, 8);
    const std::string path = put("d.jpg", jpg);
    // Each read finishes before the next starts: the memory mount opens a file through one handle at a
    // time, so a second read of it while the first is open fails.
    th::Thumbnail* cached = th::file(&s.ctx, path, true);
    settle(cached);
    th::Thumbnail* custom = th::load_thumbnail_custom(&s.ctx, jpg, nullptr);
    settle(custom);
    th::Thumbnail* imported = th::file(&s.ctx, path, false);
    settle(imported);
    ASSERT_TRUE(cached && custom && imported);
    th::update(&s.ctx);
    th::update(&s.ctx);
    for (th::Thumbnail* t : {cached, custom, imported})
        ASSERT_TRUE(t->uploaded) << "entry " << (t == cached ? "cached" : t == custom ? "custom" : "imported")
                                 << " failed " << t->failed << " status " << int(qam::resource_status(t->resource));
    const qui::renderer::Texture gone = cached->texture;
    th::clear(&s.ctx);
    EXPECT_TRUE(s.ctx.cache.empty());
    EXPECT_EQ(s.ctx.thumbnails, (std::vector<th::Thumbnail*>{custom, imported}));
    {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        EXPECT_EQ(r.destroyed, std::vector<qui::renderer::Texture>{gone});
    }
    EXPECT_FALSE(custom->cached) << "custom entries are never registered";
    th::dispose(custom);
    th::dispose(imported);
}

TEST_F(Thumbnail_Cache_Test, RgbPngBecomesAnRgbaTexture) {
    const std::string path = put("e.png", rgb_png(6, 5));
    th::Thumbnail* t = th::file(&s.ctx, path, false);
    settle(t);
    th::update(&s.ctx);
    ASSERT_TRUE(t->uploaded);
    const auto textures = made();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].channels, qui::renderer::Channel_Kind::RGBA);
    ASSERT_EQ(textures[0].pixels.size(), 6u * 5u * 4u);
    bool opaque = false;
    EXPECT_LE(gradient_error(textures[0].pixels, 6, 5, &opaque), 1);
    EXPECT_TRUE(opaque);
    th::dispose(t);
}

TEST_F(Thumbnail_Cache_Test, CustomBytesMayBeFreedAtOnce) {
    auto* bytes = new std::vector<u8>(s.write_gradient_jpg(10, 6));
    th::Thumbnail* t = th::load_thumbnail_custom(&s.ctx, *bytes, nullptr);
    delete bytes;
    settle(t);
    th::update(&s.ctx);
    EXPECT_TRUE(t->uploaded);
    EXPECT_EQ(t->width, 10);
    th::dispose(t);
}

// Images that would give an entry of no size or no texture end failed, without a texture.
TEST_F(Thumbnail_Cache_Test, UnusableImagesAndRefusedTexturesFail) {
    std::vector<u8> floats(4 * 2 * 4, 0);
    const qam::RAW_Options float_image{4, 2, qam::Image_Format::R_F32, 0};
    th::Thumbnail* hdr = th::load_thumbnail_custom(&s.ctx, floats, &float_image);
    settle(hdr);
    th::update(&s.ctx);
    EXPECT_TRUE(hdr->failed);
    EXPECT_FALSE(hdr->uploaded);
    EXPECT_EQ(hdr->texture, nullptr);
    EXPECT_EQ(made_count(), 0u);

    {
        icons_test::Texture_Record& r = icons_test::texture_record();
        std::lock_guard g(r.mutex);
        r.refuse_label = "Thumbnail";
    }
    th::Thumbnail* refused = th::load_thumbnail_custom(&s.ctx, s.write_gradient_jpg(4, 4), nullptr);
    settle(refused);
    th::update(&s.ctx);
    EXPECT_TRUE(refused->failed);
    EXPECT_FALSE(refused->uploaded);
    EXPECT_FALSE(refused->image_loaded);
    EXPECT_TRUE(s.ctx.pending.empty());
    th::dispose(hdr);
    th::dispose(refused);
}

TEST_F(Thumbnail_Cache_Test, ProjectRecordIsReadOnAWorkerAndUploaded) {
    const std::vector<u8> jpg = s.write_gradient_jpg(24, 8);
    const std::string path = project_file("p.rv", [&](qse::Writer* w) {
        th::Thumbnail t;
        t.frame_count = 5;
        t.frame_rate = 12.5;
        t.columns = 3;
        t.rows = 2;
        t.jpg = jpg;
        t.explicitly_created = true;
        th::serialize_thumbnail(w, t);
    });
    th::Thumbnail* t = th::project(&s.ctx, path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, th::Thumbnail_Kind::Project);
    EXPECT_EQ(th::project(&s.ctx, path), t) << "registered: returned in any state";
    deliver(t);
    EXPECT_EQ(t->project->data, jpg);
    th::update(&s.ctx);
    EXPECT_TRUE(t->project->data.empty()) << "the bytes are freed once handed to the read";
    ASSERT_NE(t->resource, nullptr);
    EXPECT_EQ(t->columns, 3);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->frame_count, 5);
    EXPECT_EQ(t->frame_rate, 12.0);
    EXPECT_TRUE(t->explicitly_created);
    settle(t);
    th::update(&s.ctx);
    EXPECT_TRUE(t->uploaded);
    EXPECT_EQ(t->width, 24);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(th::project(&s.ctx, path), t);
}

// What a resting program looks at: the next `update` has work once an entry's record or image read has
// arrived, and none once every entry is settled.
TEST_F(Thumbnail_Cache_Test, WorkIsReadyOnceARecordOrAnImageReadHasArrived) {
    EXPECT_FALSE(th::work_ready(&s.ctx)) << "no entry";
    const std::string path = project_file("ready.rv", [&](qse::Writer* w) {
        th::Thumbnail t;
        t.jpg = s.write_gradient_jpg(16, 8);
        th::serialize_thumbnail(w, t);
    });
    th::Thumbnail* t = th::project(&s.ctx, path);
    ASSERT_NE(t, nullptr);
    deliver(t);
    EXPECT_TRUE(th::work_ready(&s.ctx)) << "the record arrived: its image read is to be started";
    th::update(&s.ctx);
    ASSERT_NE(t->resource, nullptr);
    settle(t);
    // The update that started the image read also takes it in when the read finished before it looked.
    EXPECT_EQ(th::work_ready(&s.ctx), !t->uploaded) << "the image arrived: its texture is to be made";
    th::update(&s.ctx);
    EXPECT_TRUE(t->uploaded);
    EXPECT_FALSE(th::work_ready(&s.ctx)) << "every entry settled";
    // An image file's entry whose read has finished, with no update since.
    th::Thumbnail* picture = th::file(&s.ctx, put("ready.jpg", s.write_gradient_jpg(8, 8)), true);
    ASSERT_NE(picture, nullptr);
    settle(picture);
    EXPECT_TRUE(th::work_ready(&s.ctx)) << "the image arrived: its texture is to be made";
    th::update(&s.ctx);
    EXPECT_TRUE(picture->uploaded);
    EXPECT_FALSE(th::work_ready(&s.ctx)) << "every entry settled";
    // A file that cannot be read ends its read at once: the next update drops it.
    th::Thumbnail* missing = th::file(&s.ctx, "mem://no_such_picture.png", true);
    ASSERT_NE(missing, nullptr);
    settle(missing);
    EXPECT_TRUE(th::work_ready(&s.ctx));
    th::update(&s.ctx);
    EXPECT_FALSE(th::work_ready(&s.ctx));
}

// Project files whose record cannot give a thumbnail end failed; an extra nested pair is skipped; bad
// flipbook values are clamped where they enter.
TEST_F(Thumbnail_Cache_Test, ProjectFileCases) {
    const std::vector<u8> jpg = s.write_gradient_jpg(8, 8);
    const std::vector<u8> png = rgb_png(4, 4);
    auto record = [&](std::span<const u8> data, i64 cols, bool extra) {
        return [=](qse::Writer* w) {
            qse::write_tag(w, qse::Value_Tag::Object);
            if (extra) {
                qse::write_tag_and_string(w, "extra");
                qse::write_tag(w, qse::Value_Tag::Object);
                qse::write_tag_and_string(w, "data");
                qse::write_value(w, qse::Value::of_int(3));
                qse::write_tag(w, qse::Value_Tag::End);
            }
            qse::write_tag_and_string(w, "frame_count");
            qse::write_value(w, qse::Value::of_int(4));
            qse::write_tag_and_string(w, "flipbook_col_row");
            qse::write_value(w, qse::Value::of_ints({cols, 2}));
            qse::write_tag_and_string(w, "data");
            qse::write_value(w, qse::Value::of_bytes(data));
            qse::write_tag(w, qse::Value_Tag::End);
        };
    };
    struct Case {
        const char* name;
        std::string path;
        bool loads;
        i64 columns;
    };
    const std::vector<Case> cases = {
        {"missing file", "mem://no_such_project.rv", false, 1},
        {"no thumbnail pair", project_file("none.rv", [](qse::Writer*) {}, false), false, 1},
        {"thumbnail not an object", project_file("int.rv", [](qse::Writer* w) { qse::write_value(w, qse::Value::of_int(1)); }),
         false, 1},
        {"data of another kind",
         project_file("kind.rv",
                      [](qse::Writer* w) {
                          qse::write_tag(w, qse::Value_Tag::Object);
                          qse::write_tag_and_string(w, "data");
                          qse::write_value(w, qse::Value::of_int(9));
                          qse::write_tag(w, qse::Value_Tag::End);
                      }),
         false, 1},
        {"PNG bytes", project_file("png.rv", record(png, 2, false)), false, 2},
        {"extra nested pair", project_file("extra.rv", record(jpg, 2, true)), true, 2},
        {"zero columns", project_file("zero.rv", record(jpg, 0, false)), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        th::Thumbnail* t = th::project(&s.ctx, c.path);
        deliver(t);
        th::update(&s.ctx);
        settle(t);
        th::update(&s.ctx);
        EXPECT_EQ(t->uploaded, c.loads);
        EXPECT_EQ(t->failed, !c.loads);
        EXPECT_EQ(t->columns, c.columns);
        EXPECT_GE(t->frame_count, 1);
        EXPECT_LE(t->frame_count, t->columns * t->rows);
        if (c.loads) {
            EXPECT_EQ(t->width, 8);
        }
    }
    EXPECT_EQ(made_count(), 2u);
}

TEST_F(Thumbnail_Cache_Test, DisposeRightAfterProjectWaitsForTheRecord) {
    const std::string path = project_file("q.rv", [&](qse::Writer* w) {
        th::Thumbnail t;
        t.jpg = s.write_gradient_jpg(4, 4);
        th::serialize_thumbnail(w, t);
    });
    for (int k = 0; k < 4; ++k) {
        th::Thumbnail* t = th::project(&s.ctx, path);
        th::dispose(t);  // the job may still be queued: it runs here, and its bytes are freed
        EXPECT_TRUE(s.ctx.cache.empty());
        th::Thumbnail* own = th::load_thumbnail_project(&s.ctx, path);
        th::dispose(own);
    }
    EXPECT_TRUE(s.ctx.thumbnails.empty());
    EXPECT_TRUE(s.ctx.pending.empty());
}

// The memory mount's linked files ("/tmp/N"), which a read removes when it closes them.
usize linked_memory_files(qio::Context* files) {
    auto* mem = static_cast<qio::Mem_FS*>(files->mem_mount->instance);
    std::lock_guard g(mem->lock);
    usize n = 0;
    for (const auto& [path, file] : mem->files)
        if (path.starts_with("/tmp/")) ++n;
    return n;
}

// A project entry whose image read cannot be made: the copy of its stored JPG linked into the memory
// mount for that read is removed at once (no read will ever close it), and the emptied preview is taken
// only once: later frames neither link another copy nor try another read.
TEST_F(Thumbnail_Cache_Test, ProjectEntryWhoseReadCannotStartLeavesNoMemoryFileAndTriesOnce) {
    // Only the read request is refused, not the memory file it would read.
    static_assert(sizeof(qam::Resource_Private) != sizeof(qio::Mem_FS_File));
    const std::string path = project_file("refused.rv", [&](qse::Writer* w) {
        th::Thumbnail t;
        t.jpg = s.write_gradient_jpg(8, 8);
        th::serialize_thumbnail(w, t);
    });
    th::Thumbnail* t = th::project(&s.ctx, path);
    deliver(t);
    ASSERT_FALSE(t->project->data.empty());
    const usize linked_before = linked_memory_files(s.files);

    refused_allocation::count = 0;
    refused_allocation::size = sizeof(qam::Resource_Private);
    for (int frame = 0; frame < 4; ++frame) {
        th::update(&s.ctx);
        EXPECT_EQ(linked_memory_files(s.files), linked_before) << "frame " << frame;
    }
    refused_allocation::size = 0;
    EXPECT_EQ(refused_allocation::count, 1) << "one read tried over four frames";

    EXPECT_EQ(t->resource, nullptr);
    EXPECT_TRUE(t->project->data.empty());
    EXPECT_TRUE(t->failed);
    EXPECT_FALSE(t->uploaded);
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_TRUE(s.ctx.pending.empty());
    th::update(&s.ctx);
    EXPECT_EQ(linked_memory_files(s.files), linked_before);
    EXPECT_EQ(made_count(), 0u);
    EXPECT_EQ(th::project(&s.ctx, path), t) << "still the registered entry, no second record read";
}

TEST(Thumbnail_Record_Test, KnownKeysOfAnotherKindAreRefusedUnknownPairsSkipped) {
    struct Case {
        const char* name;
        std::function<void(qse::Writer*)> pairs;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"data as Int", [](qse::Writer* w) { qse::write_tag_and_string(w, "data"); qse::write_value(w, qse::Value::of_int(1)); }, false},
        {"frame_count as Bytes",
         [](qse::Writer* w) {
             qse::write_tag_and_string(w, "frame_count");
             qse::write_value(w, qse::Value::of_bytes("ab", 2));
         },
         false},
        {"columns as Int", [](qse::Writer* w) { qse::write_tag_and_string(w, "flipbook_col_row"); qse::write_value(w, qse::Value::of_int(2)); }, false},
        {"nested unknown holding a known key",
         [](qse::Writer* w) {
             qse::write_tag_and_string(w, "other");
             qse::write_tag(w, qse::Value_Tag::Array);
             qse::write_tag(w, qse::Value_Tag::Object);
             qse::write_tag_and_string(w, "data");
             qse::write_value(w, qse::Value::of_int(1));
             qse::write_tag(w, qse::Value_Tag::End);
             qse::write_tag(w, qse::Value_Tag::End);
             qse::write_tag_and_string(w, "frame_count");
             qse::write_value(w, qse::Value::of_int(3));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        qse::write_tag(&w, qse::Value_Tag::Object);
        c.pairs(&w);
        qse::write_tag(&w, qse::Value_Tag::End);
        qse::Reader r = qse::memory_reader(qse::writer_bytes(&w));
        const qse::Value object = qse::read_value(&r);
        ASSERT_TRUE(object.is(qse::Value_Kind::Object));
        th::Thumbnail_Record record;
        EXPECT_EQ(th::read_thumbnail_record(&r, object.level, &record), c.ok);
        if (c.ok) {
            EXPECT_EQ(record.frame_count, 3);
        }
        qse::destroy_writer(&w);
    }
}

// A record as a project stores it (three bytes of image data make it 131 bytes), then every prefix of
// it: none may read as a record, least of all one that lost its last key ("explicitly_created", whose
// length field begins with the End tag's byte).
TEST(Thumbnail_Record_Test, ARecordCutAtAnyByteIsRefused) {
    th::Thumbnail t;
    t.jpg = {0xFF, 0xD8, 0xFF};
    t.frame_count = 12;
    t.frame_rate = 24;
    t.columns = 4;
    t.rows = 3;
    t.explicitly_created = true;
    qse::Writer w = qse::make_writer(core::heap_allocator());
    th::serialize_thumbnail(&w, t);
    const std::vector<u8> bytes(qse::writer_bytes(&w).begin(), qse::writer_bytes(&w).end());
    qse::destroy_writer(&w);
    ASSERT_EQ(bytes.size(), 131u);
    for (usize n = 0; n <= bytes.size(); ++n) {
        qse::Reader r = qse::memory_reader(std::span(bytes.data(), n));
        const qse::Value object = qse::read_value(&r);
        th::Thumbnail_Record record;
        const bool read = object.is(qse::Value_Kind::Object) && th::read_thumbnail_record(&r, object.level, &record);
        EXPECT_EQ(read, n == bytes.size()) << n << " of " << bytes.size() << " bytes";
        if (n == bytes.size()) {
            EXPECT_TRUE(record.explicitly_created);
            EXPECT_EQ(record.frame_count, 12);
            EXPECT_EQ(record.frame_rate, 24);
            EXPECT_EQ(record.columns, 4);
            EXPECT_EQ(record.rows, 3);
            EXPECT_EQ(std::vector<u8>(record.data.begin(), record.data.end()), t.jpg);
        }
    }
}

}  // namespace
