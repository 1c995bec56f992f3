#pragma once
// Small fixtures of the render-interface tests: a context on the null backend, a capturing logger
// and hand-made object records (textures, targets, buffers, programs) of the shape that recording
// reads. The records live in ordinary memory owned by the fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "qio/qio.h"
#include "qri/qri.h"

namespace qri_test {

struct Log_Line {
    core::Logger_Level level;
    std::string text;
    unsigned line;
};

// Captures the calling thread's log lines while it lives.
class Log_Capture {
public:
    Log_Capture() {
        saved_ = core::context().logger;
        core::context().logger = core::Logger{&Log_Capture::proc, this, core::Debug, {}};
    }
    ~Log_Capture() { core::context().logger = saved_; }

    std::vector<std::string> texts(core::Logger_Level level) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.level == level) out.push_back(l.text);
        }
        return out;
    }
    std::vector<std::string> errors() const { return texts(core::Error); }

    std::vector<Log_Line> lines;

private:
    static void proc(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
                     const std::source_location& loc) {
        static_cast<Log_Capture*>(data)->lines.push_back({level, std::string(text), (unsigned)loc.line()});
    }
    core::Logger saved_;
};

// The shader folders the application hands to init.
inline const std::vector<std::string>& module_folders() {
    static const std::vector<std::string> folders{"simulator/modules", "render/modules", "terrain/modules"};
    return folders;
}
inline const std::vector<std::string>& technique_folders() {
    static const std::vector<std::string> folders{"simulator/techniques", "render/techniques", "terrain/techniques"};
    return folders;
}

// Keeps the mounts "sys" (ZIP entries are read through temporary host files) and "mem" in the
// program's file system while it lives (shared by nested users), so that init can mount the built-in
// shader archive and find the debug techniques there. Mounts it made are taken down with the last
// user, so tests that want an empty file system still get one.
class Shader_Archive_Fs {
public:
    Shader_Archive_Fs() {
        if (users()++ != 0) return;
        qio::Context* vfs = &qio::global_context();
        if (!vfs->sys_mount) {
            auto [sys, ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
            if (ok) vfs->sys_mount = owned_sys() = sys;
        }
        if (!vfs->mem_mount) {
            auto [mem, ok] = qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::mem_operations, {});
            if (ok) vfs->mem_mount = owned_mem() = mem;
        }
    }
    ~Shader_Archive_Fs() {
        if (--users() != 0) return;
        qio::Context* vfs = &qio::global_context();
        vfs->mount_mutex.lock();
        if (owned_mem()) {
            qio::unmount_unlocked(vfs, owned_mem());
            vfs->mem_mount = owned_mem() = nullptr;
        }
        if (owned_sys()) {
            qio::unmount_unlocked(vfs, owned_sys());
            vfs->sys_mount = owned_sys() = nullptr;
        }
        vfs->mount_mutex.unlock();
    }
    Shader_Archive_Fs(const Shader_Archive_Fs&) = delete;
    Shader_Archive_Fs& operator=(const Shader_Archive_Fs&) = delete;

    // The options with the program's file system set.
    static qri::Backend_Options options(qri::Backend_Options o = {}) {
        o.qio_ctx = &qio::global_context();
        return o;
    }

private:
    static i64& users() {
        static i64 n = 0;
        return n;
    }
    static qio::Mount*& owned_sys() {
        static qio::Mount* m = nullptr;
        return m;
    }
    static qio::Mount*& owned_mem() {
        static qio::Mount* m = nullptr;
        return m;
    }
};

// Starts a context the way the application does: the standard shader folders and a file system in
// which the built-in archive can be mounted. The caller keeps a Shader_Archive_Fs alive meanwhile.
inline bool start_context(qri::Context* ctx, std::string_view backend, qri::Backend_Options options = {}) {
    return qri::init(ctx, backend, module_folders(), technique_folders(), Shader_Archive_Fs::options(std::move(options)));
}
inline bool start_context(qri::Context* ctx, const qri::Backend& backend, qri::Backend_Options options = {}) {
    return qri::init_with_backend(ctx, backend, module_folders(), technique_folders(),
                                  Shader_Archive_Fs::options(std::move(options)));
}

// The first frames build the debug programs init set up (on a backend that completes promises): after
// this the context records nothing of its own and frames start empty.
inline void settle(qri::Context* ctx) {
    for (int i = 0; i < 2; i++) qri::execute(ctx);
}

// A render context started with the given backend, released at the end of the test.
class Started_Context {
public:
    explicit Started_Context(std::string_view backend = "qri-null") : ctx(new qri::Context{}) {
        ok = start_context(ctx.get(), backend);
        if (ok) settle(ctx.get());
    }
    ~Started_Context() { qri::fini(ctx.get()); }

    Shader_Archive_Fs fs;

    qri::Context* get() { return ctx.get(); }
    qri::Command_Buffer& buffer() { return ctx->command_buffers.back(); }

    std::unique_ptr<qri::Context> ctx;
    bool ok = false;
};

inline std::vector<qri::Command_Header*> records(const qri::Command_Buffer& buffer) {
    std::vector<qri::Command_Header*> out;
    qri::walk_commands(buffer, [&](qri::Command_Header* h) { out.push_back(h); });
    return out;
}

// Hand-made objects, in ordinary memory.
class Objects {
public:
    explicit Objects(qri::Context* ctx) : ctx_(ctx) {}
    ~Objects() {
        for (auto* p : register_data_) std::free(p);
    }

    qri::Texture* texture(qri::Texture_Format format, i64 levels = 1,
                          qri::Texture_Kind kind = qri::Texture_Kind::TEXTURE_2D) {
        auto& t = textures_.emplace_back();
        t.ctx = ctx_;
        t.format = format;
        t.kind = kind;
        t.usage = qri::Texture_Usage::ATTACHMENT;
        t.level_count = levels;
        t.extent[0] = t.extent[1] = t.extent[2] = 1;
        return &t;
    }

    qri::Target* target(std::vector<qri::Texture*> colors) {
        auto& t = targets_.emplace_back();
        t.ctx = ctx_;
        for (auto* c : colors) t.colors[t.color_count++].texture = c;
        return &t;
    }

    qri::Buffer* buffer(u64 requested) {
        auto& b = buffers_.emplace_back();
        b.ctx = ctx_;
        b.requested_size = requested;
        b.size = (requested + 255) / 256 * 256;
        return &b;
    }

    qri::Timer* timer() {
        auto& t = timers_.emplace_back();
        t.ctx = ctx_;
        return &t;
    }

    qri::Program* program(qri::Program_Kind kind) {
        auto& p = programs_.emplace_back();
        p.ctx = ctx_;
        p.kind = kind;
        return &p;
    }

    // Appends a register of the kind holding `value` (a prefix of its 64 bytes), marked dirty.
    template <class T>
    i64 add_register(qri::Program* p, qri::Value_Kind kind, const T& value,
                     std::optional<qri::Texture_Format> format = std::nullopt) {
        auto* data = static_cast<u8*>(std::aligned_alloc(16, 64));
        std::memset(data, 0, 64);
        std::memcpy(data, &value, sizeof(T) < 64 ? sizeof(T) : 64);
        register_data_.push_back(data);
        qri::Register r;
        r.properties.kind = kind;
        r.properties.format = format;
        r.data = data;
        p->registers.push_back(r);
        i64 index = (i64)p->registers.size() - 1;
        p->dirty_registers[index / 64] |= u64(1) << (index % 64);
        return index;
    }

    // A sampler or image uniform with its own register that holds descriptor index `slot`.
    i64 add_binding(qri::Program* p, std::string name, qri::Value_Kind kind, i32 slot,
                    std::optional<qri::Texture_Format> format) {
        i64 r = add_register(p, kind, slot, format);
        qri::Uniform u;
        u.program = p;
        u.name = std::move(name);
        u.register_ = r;
        u.offset = 0;
        u.properties.kind = kind;
        u.properties.format = format;
        p->uniforms.push_back(u);
        return r;
    }

private:
    qri::Context* ctx_;
    std::deque<qri::Texture> textures_;
    std::deque<qri::Target> targets_;
    std::deque<qri::Buffer> buffers_;
    std::deque<qri::Timer> timers_;
    std::deque<qri::Program> programs_;
    std::vector<u8*> register_data_;
};

// The names ("#pragma QVX name") of the built-in archive's shader files of one kind, "modules" or
// "techniques": the files under shaders/<area>/<kind>/ of the source tree the archive is packed from.
inline std::set<std::string> archive_shader_names(std::string_view kind) {
    namespace fs = std::filesystem;
    std::set<std::string> names;
    const fs::path root = fs::path(RELVYN_SOURCE_DIR) / "shaders";
    for (const fs::directory_entry& area : fs::directory_iterator(root)) {
        const fs::path folder = area.path() / kind;
        if (!area.is_directory() || !fs::is_directory(folder)) continue;
        for (const fs::directory_entry& f : fs::recursive_directory_iterator(folder)) {
            if (f.path().extension() != ".glsl") continue;
            std::ifstream in(f.path());
            std::string line;
            constexpr std::string_view pragma = "#pragma QVX name ";
            while (std::getline(in, line))
                if (line.rfind(pragma, 0) == 0) {
                    names.insert(line.substr(pragma.size()));
                    break;
                }
        }
    }
    return names;
}

// The built-in archive's techniques that import `module`, directly or through other modules.
inline std::set<std::string> archive_techniques_importing(const std::string& module) {
    namespace fs = std::filesystem;
    struct File {
        std::string name;
        std::vector<std::string> imports;
        bool technique = false;
    };
    std::vector<File> files;
    const fs::path root = fs::path(RELVYN_SOURCE_DIR) / "shaders";
    for (const char* kind : {"modules", "techniques"}) {
        for (const fs::directory_entry& area : fs::directory_iterator(root)) {
            const fs::path folder = area.path() / kind;
            if (!area.is_directory() || !fs::is_directory(folder)) continue;
            for (const fs::directory_entry& f : fs::recursive_directory_iterator(folder)) {
                if (f.path().extension() != ".glsl") continue;
                File file;
                file.technique = std::string_view(kind) == "techniques";
                std::ifstream in(f.path());
                std::string line;
                while (std::getline(in, line)) {
                    std::istringstream words(line);
                    std::string pragma, qvx, directive, name;
                    if (!(words >> pragma >> qvx >> directive >> name) || pragma != "#pragma" || qvx != "QVX") continue;
                    if (directive == "name") file.name = name;
                    if (directive == "import") file.imports.push_back(name);
                }
                files.push_back(std::move(file));
            }
        }
    }
    std::set<std::string> reaching{module};  // modules from which `module` is reached
    for (bool grew = true; grew;) {
        grew = false;
        for (const File& f : files)
            if (!f.technique && !reaching.count(f.name))
                for (const std::string& i : f.imports)
                    if (reaching.count(i)) grew = reaching.insert(f.name).second || grew;
    }
    std::set<std::string> techniques;
    for (const File& f : files)
        if (f.technique)
            for (const std::string& i : f.imports)
                if (reaching.count(i)) techniques.insert(f.name);
    return techniques;
}

}  // namespace qri_test
