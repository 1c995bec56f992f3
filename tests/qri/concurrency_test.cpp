// Recording from several threads at once while the main thread executes frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qri_fixtures.h"

namespace {

using namespace qri;
using qri_test::Objects;
using qri_test::Shader_Archive_Fs;

constexpr int THREADS = 4;
constexpr int ROUNDS = 400;

// A backend that checks every record it is handed and keeps what it saw.
struct Checker {
    static inline std::map<std::string, int> names;  // debug-group names opened
    static inline int closes = 0, clears = 0, dispatches = 0, bad = 0;
    static inline std::map<const Program*, std::vector<u32>> values;  // captured register values per program

    static void reset() {
        names.clear();
        values.clear();
        closes = clears = dispatches = bad = 0;
    }
    static bool submit(void*, Command_Buffer* buffer) {
        walk_commands(*buffer, [](Command_Header* h) {
            switch (h->kind) {
            case Command_Kind::DEBUG: {
                auto* d = payload_as<Command_Debug>(h);
                if (d->id == 0) ++closes;
                else ++names[std::string(d->name.view())];
                if (h->size != 88) ++bad;
                break;
            }
            case Command_Kind::CLEAR:
                ++clears;
                if (h->size != 264 || payload_as<Command_Clear>(h)->data.tag != Clear_Data_Tag::TARGET) ++bad;
                break;
            case Command_Kind::DISPATCH: {
                ++dispatches;
                auto* d = payload_as<Command_Dispatch>(h);
                if (h->size != 2552 + 16 || d->register_mask[0] != 1) {
                    ++bad;
                    break;
                }
                u32 v;
                std::memcpy(&v, reinterpret_cast<u8*>(d) + sizeof(Command_Dispatch), 4);
                values[d->program].push_back(v);
                break;
            }
            default: ++bad;
            }
        });
        return null_backend.submit(nullptr, buffer);  // promises complete, as on a GPU
    }
    static bool ok(void*, const Backend_Options&) { return true; }
    static void nothing(void*) {}
    static Backend_Resource_Sizes sizes() { return {}; }
    static constexpr Backend table = {ok, nothing, nullptr, submit, nullptr, sizes, nullptr, nullptr, nullptr};
};

TEST(Concurrency, ThreadsRecordUnderTheContextLockWhileFramesExecute) {
    Checker::reset();
    Shader_Archive_Fs fs;
    auto* ctx = new Context{};
    ASSERT_TRUE(qri_test::start_context(ctx, Checker::table));
    qri_test::settle(ctx);  // the debug programs are built
    Checker::reset();  // init and the first frames submitted objects of the context's own
    {
        Objects objects(ctx);
        Target* target = objects.target({objects.texture(Texture_Format::RGBA_UNORM8)});
        std::vector<Program*> programs;
        for (int t = 0; t < THREADS; ++t) {
            Program* p = objects.program(Program_Kind::COMPUTE);
            objects.add_register(p, Value_Kind::UINT, u32(0));
            p->dirty_registers[0] = 0;
            programs.push_back(p);
        }

        std::atomic<int> running{THREADS};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                Program* p = programs[(usize)t];
                const u32 draw_buffers[] = {0};
                const Color_RGBA colors[] = {{0, 0, 0, 1}};
                for (int i = 0; i < ROUNDS; ++i) {
                    bool begun;
                    {
                        std::string name = "thread " + std::to_string(t) + " group " + std::to_string(i);
                        begun = debug_begin(ctx, t + 1, name);
                    }  // the name's storage is gone before the frame runs
                    if (!clear_target(target, draw_buffers, attachment_bit(Target_Attachment_Kind::COLOR0), colors))
                        failures.fetch_add(1);
                    // This thread is the only writer of its program's uniform values.
                    u32 value = (u32)i;
                    std::memcpy(p->registers[0].data, &value, 4);
                    p->dirty_registers[0] |= 1;
                    if (!dispatch(p, {}, {}, {}, {1, 1, 1})) failures.fetch_add(1);
                    debug_end(ctx, begun);
                    if (!begun) failures.fetch_add(1);
                }
                running.fetch_sub(1);
            });
        }
        while (running.load() > 0) execute(ctx);
        for (auto& t : threads) t.join();
        execute(ctx);

        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(Checker::bad, 0);
        EXPECT_EQ(Checker::clears, THREADS * ROUNDS);
        EXPECT_EQ(Checker::dispatches, THREADS * ROUNDS);
        EXPECT_EQ(Checker::closes, THREADS * ROUNDS);
        ASSERT_EQ(Checker::names.size(), (usize)(THREADS * ROUNDS));
        for (int t = 0; t < THREADS; ++t) {
            EXPECT_EQ(Checker::names["thread " + std::to_string(t) + " group " + std::to_string(ROUNDS - 1)], 1);
            // Each dispatch carries the value its thread wrote just before recording it, in order.
            const auto& seen = Checker::values[programs[(usize)t]];
            ASSERT_EQ(seen.size(), (usize)ROUNDS);
            for (int i = 0; i < ROUNDS; ++i) ASSERT_EQ(seen[(usize)i], (u32)i) << "thread " << t;
        }
    }
    fini(ctx);
    delete ctx;
}

}  // namespace
