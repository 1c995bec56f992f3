// Capture requests on the null backend: the request lifecycle (waiting for frames, download pending,
// writing, finished, dropped), recorder frames and which request they go to, the RAW writer's options,
// the retirement of older targets, and releases with requests in flight. Promises are completed by
// hand the way the backend completes them; writes go through test writer rows into the memory mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "qam/qam.h"
#include "qrf/capture.h"
#include "qri/context.h"
#include "qri/pool.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "qts/qts.h"
#include "terrain_fixture.h"

namespace {

using qrf::Capture_Request;
using qrf::Capture_Target;

// What the test writers saw, in write order.
struct Write {
    std::string writer;
    u64 flags = 0;
    qam::Image_Format format{};
    std::vector<u8> bytes;
};

struct Writes {
    std::mutex mutex;
    std::vector<Write> list;
    std::atomic<bool> hold{false};  // writes wait while set: the request stays "writing"
};

Writes& writes() {
    static Writes w;
    return w;
}

template <int Writer>
bool test_write(qam::Context*, qio::Stream* dst, void* data, u64 flags) {
    while (writes().hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const qam::Image_Layer* layer = qam::image_first_layer(static_cast<qam::Image*>(data));
    if (!layer) return false;
    {
        std::lock_guard g(writes().mutex);
        writes().list.push_back({Writer == 0 ? "PNG" : "RAW", flags, layer->format,
                                 std::vector<u8>(layer->data.begin(), layer->data.end())});
    }
    return qio::stream_write_full(dst, layer->data.data(), layer->data.size());
}

const qam::Writer test_writers[] = {
    {"PNG", test_write<0>, qam::image_clone, qam::image_free_untyped},
    {"RAW", test_write<1>, qam::image_clone, qam::image_free_untyped},
};

class Capture_Requests : public terrain_test::Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        if (HasFatalFailure()) return;
        {
            std::lock_guard g(writes().mutex);
            writes().list.clear();
        }
        writes().hold = false;
        ASSERT_TRUE(qts::init(tasks, 1));
        ASSERT_TRUE(qam::start_up(&assets, &tasks, &qio::global_context(), {}, test_writers));
        assets_started = true;
        ASSERT_TRUE(qrf::capture_init(&capture, &qri_ctx, &assets, {4, 2}));
        target = capture.targets.back();
    }

    void TearDown() override {
        writes().hold = false;
        qrf::capture_fini(&capture);
        complete_open_promises();
        qri::execute(&qri_ctx);
        qri::execute(&qri_ctx);
        if (assets_started) qam::fini(&assets);
        qts::fini(tasks);
        Terrain_Test::TearDown();
    }

    // A download request as the request operation makes it: the image borrows the transfer's bytes,
    // and the promise stays pending until the test completes it.
    Capture_Request download_request(Capture_Target* t, std::string path, std::string handler = "PNG") {
        Capture_Request r;
        qri::Transfer_Memory m = qri::create_texture_transfer(t->texture);
        EXPECT_NE(m.transfer, nullptr);
        const u64 bytes = t->texture->levels[0].size;
        for (usize i = 0; i < bytes; ++i) m.bytes[i] = (u8)(i * 7 + 1);
        auto* image = qam::image_new("main");
        EXPECT_NE(qam::image_add_layer(image, "main", qam::Image_Format::RGBA_F32,
                                       qam::Image_Size{t->texture->extent[0], t->texture->extent[1]},
                                       m.bytes.first((usize)bytes), qam::Layer_Data_Mode::BORROW),
                  nullptr);
        qri_ctx.mutex.lock();
        r.promise = qri::promise_create_unlocked(&qri_ctx);
        qri_ctx.mutex.unlock();
        m.transfer->promise = r.promise;
        promises.push_back(r.promise);
        r.transfer = m.transfer;
        r.data = image;
        r.handler = handler;
        r.path = std::move(path);
        return r;
    }

    Capture_Request frame_request(std::string path, std::string handler = "PNG") {
        Capture_Request r;
        r.frames_pending = 1;
        r.handler = handler;
        r.path = std::move(path);
        return r;
    }

    // The backend completes every promise it was given at some point; those the test left pending are
    // completed here, so frame execution can reclaim them.
    void complete_open_promises() {
        for (qri::Promise p : promises) {
            u8 expected = qri::PENDING;
            p->compare_exchange(expected, qri::READY);
        }
        promises.clear();
    }

    // Runs capture updates until the target has no request left (writes run on a worker).
    void drain(Capture_Target* t) {
        for (int i = 0; i < 5000 && !t->requests.empty(); ++i) {
            qrf::capture_update(&capture);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(t->requests.empty());
    }

    // A frame of the target's size holding the byte values 0, 1, 2, ...
    std::vector<u8> frame_of(const Capture_Target* t) {
        std::vector<u8> f((usize)t->texture->levels[0].size);
        for (usize i = 0; i < f.size(); ++i) f[i] = (u8)i;
        return f;
    }

    std::vector<Write> written() {
        std::lock_guard g(writes().mutex);
        return writes().list;
    }

    qts::Context tasks;
    qam::Context assets;
    bool assets_started = false;
    qrf::Capture capture;
    Capture_Target* target = nullptr;
    std::vector<qri::Promise> promises;
};

enum class State { WAITING_FOR_FRAMES, DOWNLOAD_PENDING, WRITING, FINISHED, DROPPED };

State state_of(const Capture_Request& r) {
    if (r.promise) return r.promise->load() == qri::FAILED ? State::DROPPED : State::DOWNLOAD_PENDING;
    if (r.frames_pending > 0) return State::WAITING_FOR_FRAMES;
    if (r.resource && qam::resource_status(r.resource) == qam::Status::PENDING) return State::WRITING;
    return State::FINISHED;
}

TEST_F(Capture_Requests, LifecycleOfDownloadAndFrameRequests) {
    // One request in each state; a single update acts on each as its state says, in order.
    target->requests.push_back(frame_request("mem://capture_waiting.png"));
    target->requests.push_back(download_request(target, "mem://capture_pending.png"));
    target->requests.push_back(download_request(target, "mem://capture_completed.png"));
    target->requests.push_back(download_request(target, "mem://capture_dropped.png"));
    Capture_Request finished = frame_request("mem://capture_finished.png");
    finished.frames_pending = 0;  // its frame came, its write could not be queued
    target->requests.push_back(finished);
    target->requests[2].promise->store(qri::READY);
    target->requests[3].promise->store(qri::FAILED);
    qri::Transfer* completed_transfer = target->requests[2].transfer;
    qri::Transfer* dropped_transfer = target->requests[3].transfer;

    const State before[] = {State::WAITING_FOR_FRAMES, State::DOWNLOAD_PENDING, State::DOWNLOAD_PENDING,
                            State::DROPPED, State::FINISHED};
    for (usize i = 0; i < target->requests.size(); ++i) EXPECT_EQ(state_of(target->requests[i]), before[i]) << i;

    writes().hold = true;
    qrf::capture_update(&capture);
    // Waiting and pending stay; the completed download is writing now; dropped and finished are gone.
    ASSERT_EQ(target->requests.size(), 3u);
    EXPECT_EQ(target->requests[0].path, "mem://capture_waiting.png");
    EXPECT_EQ(state_of(target->requests[0]), State::WAITING_FOR_FRAMES);
    EXPECT_EQ(target->requests[1].path, "mem://capture_pending.png");
    EXPECT_EQ(state_of(target->requests[1]), State::DOWNLOAD_PENDING);
    const Capture_Request& writing = target->requests[2];
    EXPECT_EQ(writing.path, "mem://capture_completed.png");
    EXPECT_EQ(state_of(writing), State::WRITING);
    EXPECT_EQ(writing.promise, nullptr);
    EXPECT_EQ(writing.transfer, nullptr);
    EXPECT_EQ(writing.data, nullptr);  // the writer works on its clone
    // The completed and the dropped download gave their staging memory back.
    EXPECT_EQ(completed_transfer->size.load(), 0u);
    EXPECT_EQ(dropped_transfer->size.load(), 0u);

    // While the write runs the request stays; once it is done, the next update removes it.
    qrf::capture_update(&capture);
    EXPECT_EQ(target->requests.size(), 3u);
    writes().hold = false;
    for (int i = 0; i < 5000 && target->requests.size() == 3; ++i) {
        qrf::capture_update(&capture);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(target->requests.size(), 2u);
    const std::vector<Write> w = written();
    ASSERT_EQ(w.size(), 1u);  // only the completed download was written
    EXPECT_EQ(w[0].writer, "PNG");
    EXPECT_EQ(w[0].flags, 0u);
    EXPECT_EQ(w[0].format, qam::Image_Format::RGBA_F32);
    ASSERT_EQ(w[0].bytes.size(), 4u * 2u * 16u);
    for (usize i = 0; i < w[0].bytes.size(); ++i) ASSERT_EQ(w[0].bytes[i], (u8)(i * 7 + 1)) << i;
}

TEST_F(Capture_Requests, FramesGoToTheFirstRequestWithoutTransferOrResource) {
    writes().hold = true;
    target->requests.push_back(download_request(target, "mem://capture_download.png"));
    target->requests.push_back(frame_request("mem://capture_raw.raw", "RAW"));
    target->requests.push_back(frame_request("mem://capture_png.png", "PNG"));
    const std::vector<u8> frame = frame_of(target);

    // A frame of the wrong size is no frame of this target: dropped.
    qrf::capture_frame_callback(target, frame.data(), frame.size() - 16);
    EXPECT_EQ(target->requests[1].resource, nullptr);
    EXPECT_EQ(target->requests[1].frames_pending, 1);

    // The download has a transfer, so the RAW request takes the first frame and the PNG one the second.
    qrf::capture_frame_callback(target, frame.data(), frame.size());
    EXPECT_NE(target->requests[1].resource, nullptr);
    EXPECT_EQ(target->requests[1].frames_pending, 0);
    EXPECT_EQ(target->requests[1].data, nullptr);
    EXPECT_EQ(target->requests[2].resource, nullptr);
    qrf::capture_frame_callback(target, frame.data(), frame.size());
    EXPECT_NE(target->requests[2].resource, nullptr);
    EXPECT_EQ(target->requests[2].frames_pending, 0);

    // Every request now has a transfer or a resource: a further frame is dropped.
    qrf::capture_frame_callback(target, frame.data(), frame.size());
    EXPECT_EQ(target->requests[0].resource, nullptr);
    EXPECT_EQ(target->requests.size(), 3u);

    writes().hold = false;
    target->requests[0].promise->store(qri::FAILED);
    drain(target);
    std::vector<Write> w = written();
    ASSERT_EQ(w.size(), 2u);
    std::sort(w.begin(), w.end(), [](const Write& a, const Write& b) { return a.writer < b.writer; });
    // RAW gets the options {width, height, image format, flags 0}; PNG none.
    EXPECT_EQ(w[0].writer, "PNG");
    EXPECT_EQ(w[0].flags, 0u);
    EXPECT_EQ(w[1].writer, "RAW");
    const qam::RAW_Options o = qam::raw_options_from_flags(w[1].flags);
    EXPECT_EQ(o.w, 4u);
    EXPECT_EQ(o.h, 2u);
    EXPECT_EQ(o.format, qam::Image_Format::RGBA_F32);
    EXPECT_EQ(o.flags, 0u);
    for (const Write& x : w) EXPECT_EQ(x.bytes, frame) << x.writer;
}

TEST_F(Capture_Requests, OlderTargetsRetireOnceTheirRequestsAreGoneAndTheOrderStays) {
    writes().hold = true;
    Capture_Target* older = target;
    older->requests.push_back(download_request(older, "mem://capture_a.png"));
    older->requests.push_back(download_request(older, "mem://capture_b.png"));
    auto* middle = new Capture_Target{};
    ASSERT_TRUE(qrf::capture_target_init(middle, &capture, {8, 8}));
    capture.targets.push_back(middle);
    middle->requests.push_back(frame_request("mem://capture_c.png"));
    auto* newest = new Capture_Target{};
    ASSERT_TRUE(qrf::capture_target_init(newest, &capture, {2, 2}));
    capture.targets.push_back(newest);

    // Both older targets wait for their requests; the current one has none and stays.
    qrf::capture_update(&capture);
    ASSERT_EQ(capture.targets.size(), 3u);

    // One of the older target's requests done: it stays with the other.
    older->requests[0].promise->store(qri::FAILED);
    qrf::capture_update(&capture);
    ASSERT_EQ(capture.targets.size(), 3u);
    EXPECT_EQ(older->requests.size(), 1u);

    // The middle target's frame comes and its write ends: it goes, the older one keeps its place.
    const std::vector<u8> frame = frame_of(middle);
    qrf::capture_frame_callback(middle, frame.data(), frame.size());
    writes().hold = false;
    for (int i = 0; i < 5000 && capture.targets.size() == 3; ++i) {
        qrf::capture_update(&capture);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(capture.targets.size(), 2u);
    EXPECT_EQ(capture.targets[0], older);
    EXPECT_EQ(capture.targets[1], newest);

    // Both of its requests gone, the older target is released; the current one stays.
    older->requests[0].promise->store(qri::READY);
    for (int i = 0; i < 5000 && capture.targets.size() == 2; ++i) {
        qrf::capture_update(&capture);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(capture.targets.size(), 1u);
    EXPECT_EQ(capture.targets[0], newest);
    target = newest;
}

TEST_F(Capture_Requests, ReleasesWithRequestsInFlightGiveEverythingBack) {
    // Requests in every state at release: images, staging memory and write requests go back, frames
    // the recorder still delivers go nowhere. LeakSanitizer and the render interface's pool checks
    // at shutdown see anything left behind.
    writes().hold = true;
    target->requests.push_back(download_request(target, "mem://capture_pending.png"));
    target->requests.push_back(download_request(target, "mem://capture_done.png"));
    target->requests.push_back(frame_request("mem://capture_frame.png"));
    target->requests[1].promise->store(qri::READY);
    const std::vector<u8> frame = frame_of(target);
    qrf::capture_frame_callback(target, frame.data(), frame.size());  // the third is writing
    qri::Transfer* pending = target->requests[0].transfer;
    qri::Recorder* recorder = target->recorder;

    qrf::capture_fini(&capture);
    EXPECT_EQ(pending->size.load(), 0u);
    EXPECT_EQ(recorder->user_data, nullptr);
    recorder->callback(recorder->user_data, (void*)frame.data(), frame.size());  // goes nowhere
    EXPECT_TRUE(capture.targets.empty());
    EXPECT_EQ(capture.ctx, nullptr);
    EXPECT_EQ(capture.timer, nullptr);
    writes().hold = false;
}

}  // namespace
