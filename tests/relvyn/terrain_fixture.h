#pragma once
// Shared by the terrain engine tests: a render context on the null backend, the records it received,
// techniques made in memory (the technique files of the capture and model renderers are not part of
// the terrain engine), filler textures that use up the 2D texture pool, and standard-output capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "qio/qio.h"
#include "qri/context.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/terrain.h"

namespace terrain_test {

using namespace relvyn::terrain;
using relvyn::nodes::Default_Texture;
using relvyn::nodes::Texture_Type;

inline std::string label_of(const qri::Texture* t) { return std::string(qri::label_text(t->label)); }
inline std::string label_of(const qri::Timer* t) { return std::string(qri::label_text(t->label)); }
inline std::string label_of(const qri::Target* t) { return std::string(qri::label_text(t->label)); }

// The shader folders the application hands to the render interface.
inline const std::vector<std::string> MODULE_FOLDERS = {"simulator/modules", "render/modules", "terrain/modules"};
inline const std::vector<std::string> TECHNIQUE_FOLDERS = {"simulator/techniques", "render/techniques",
                                                           "terrain/techniques"};

// Mounts "sys" and "mem" in the program's file system, as start-up does, so that the render interface
// can mount its built-in shader archive; unmounts what it mounted.
class Program_Mounts {
public:
    Program_Mounts() {
        qio::Context* vfs = &qio::global_context();
        if (!vfs->sys_mount) {
            auto [m, ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
            if (ok) vfs->sys_mount = sys_ = m;
        }
        if (!vfs->mem_mount) {
            auto [m, ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
            if (ok) vfs->mem_mount = mem_ = m;
        }
    }
    ~Program_Mounts() {
        qio::Context* vfs = &qio::global_context();
        vfs->mount_mutex.lock();
        if (mem_) {
            qio::unmount_unlocked(vfs, mem_);
            vfs->mem_mount = nullptr;
        }
        if (sys_) {
            qio::unmount_unlocked(vfs, sys_);
            vfs->sys_mount = nullptr;
        }
        vfs->mount_mutex.unlock();
    }
    Program_Mounts(const Program_Mounts&) = delete;
    Program_Mounts& operator=(const Program_Mounts&) = delete;

private:
    qio::Mount* sys_ = nullptr;
    qio::Mount* mem_ = nullptr;
};

// Puts a technique of that name into the context's table (in place of one loaded under the name), with
// a VARIANT configuration of `programs` programs under each configuration name. The context's `fini`
// releases it.
inline qri::Technique* add_technique(qri::Context* ctx, std::string_view name, usize programs,
                                     std::vector<std::string> configurations = {"FOR_MAIN"}) {
    if (auto it = ctx->techniques.find(name); it != ctx->techniques.end()) {
        qri::Technique* loaded = it->second;
        ctx->techniques.erase(it);
        qri::technique_fini(*loaded);
        delete loaded;
    }
    auto* t = new qri::Technique;
    qri::technique_init(*t, qri::file_info_init("test.glsl", 0), name);
    for (const std::string& config_name : configurations) {
        qri::Technique_Configuration c;
        c.kind = qri::Technique_Configuration_Kind::VARIANT;
        c.name = config_name;
        for (usize i = 0; i < programs; ++i) c.programs.push_back(std::make_unique<qri::Technique_Program>());
        t->configurations.insert(config_name, std::move(c));
    }
    ctx->techniques[t->name] = t;
    return t;
}

// Takes a technique loaded under that name out of the context's table, so that its lookup fails.
inline void remove_technique(qri::Context* ctx, std::string_view name) {
    if (auto it = ctx->techniques.find(name); it != ctx->techniques.end()) {
        qri::Technique* loaded = it->second;
        ctx->techniques.erase(it);
        qri::technique_fini(*loaded);
        delete loaded;
    }
}

// A render context on the null backend with the terrain context of a test.
class Terrain_Test : public testing::Test {
protected:
    void SetUp() override {
        mounts = std::make_unique<Program_Mounts>();
        // The null backend names no GPU; its start-up messages say so.
        core::Logger_Level level = core::context().logger.lowest_level;
        core::context().logger.lowest_level = core::Fatal;
        qri::Backend_Options options;
        options.qio_ctx = &qio::global_context();
        const bool started = qri::init(&qri_ctx, "qri-null", MODULE_FOLDERS, TECHNIQUE_FOLDERS, options);
        core::context().logger.lowest_level = level;
        ASSERT_TRUE(started);
        // The tests' techniques exist only in memory: a reload pass over the shader files would remove them.
        qri_ctx.hot_reload_event.mutex.lock();
        qri_ctx.hot_reload_enabled = false;
        qri_ctx.hot_reload_event.mutex.unlock();
        // Whatever the render interface recorded for itself runs now: tests see only their own records.
        qri::execute(&qri_ctx);
        qri::execute(&qri_ctx);
        tc.qri_ctx = &qri_ctx;
    }
    void TearDown() override {
        release_terrain();
        for (qri::Texture* t : fillers) qri::destroy_texture(t);
        qri::fini(&qri_ctx);
        mounts.reset();
    }

    // Every record of the current command buffer since the last `execute`.
    std::vector<qri::Command_Header*> records() {
        std::vector<qri::Command_Header*> out;
        for (const qri::Command_Buffer& b : qri_ctx.command_buffers) {
            qri::walk_commands(b, [&](qri::Command_Header* h) { out.push_back(h); });
        }
        return out;
    }

    // Handles of the objects whose Destroy commands were recorded, in recording order.
    std::vector<void*> destroyed() {
        std::vector<void*> out;
        for (qri::Command_Header* h : records()) {
            if (h->kind == qri::Command_Kind::DESTROY) out.push_back(qri::payload_as<qri::Command_Destroy>(h)->resource.handle);
        }
        return out;
    }

    // The clears recorded for a texture, in recording order.
    std::vector<qri::Command_Clear> clears_of(const qri::Texture* t) {
        std::vector<qri::Command_Clear> out;
        for (qri::Command_Header* h : records()) {
            if (h->kind != qri::Command_Kind::CLEAR) continue;
            auto* c = qri::payload_as<qri::Command_Clear>(h);
            if (c->resource.handle == t) out.push_back(*c);
        }
        return out;
    }

    // Position of a record naming the object (its Initialize, Clear or Destroy), or -1.
    i64 position_of(qri::Command_Kind kind, const void* handle) {
        std::vector<qri::Command_Header*> all = records();
        for (usize i = 0; i < all.size(); ++i) {
            if (all[i]->kind != kind) continue;
            const void* named = nullptr;
            if (kind == qri::Command_Kind::INITIALIZE) named = qri::payload_as<qri::Command_Initialize>(all[i])->resource.handle;
            if (kind == qri::Command_Kind::CLEAR) named = qri::payload_as<qri::Command_Clear>(all[i])->resource.handle;
            if (kind == qri::Command_Kind::DESTROY) named = qri::payload_as<qri::Command_Destroy>(all[i])->resource.handle;
            if (named == handle) return (i64)i;
        }
        return -1;
    }

    // Leaves exactly `free_slots` slots of the 2D texture pool free.
    void fill_texture_pool(i64 free_slots) {
        qri::Pool& pool = qri_ctx.texture_pools[static_cast<int>(qri::Texture_Kind::TEXTURE_2D)];
        const i64 capacity = pool.data_len / pool.size;
        while (capacity - qri::pool_count(&pool) > free_slots) {
            qri::Texture* t = qri::create_texture(&qri_ctx, 1, 1, qri::Texture_Format::R_F32, qri::Texture_Usage::STATIC, 1, "filler");
            ASSERT_NE(t, nullptr);
            fillers.push_back(t);
        }
    }

    // Everything the terrain context still holds goes back to the render context.
    void release_terrain() {
        terrain_fini_textures(&tc);
        terrain_fini_common_textures(&tc);
        model_renderer_fini(&tc);
    }

    std::unique_ptr<Program_Mounts> mounts;
    qri::Context qri_ctx;
    Terrain_Context tc;
    std::vector<qri::Texture*> fillers;
};

// Runs the procedure with standard output captured; returns its lines.
template <class F>
std::vector<std::string> stdout_lines(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::string text = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    usize start = 0;
    while (start < text.size()) {
        usize end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace terrain_test
