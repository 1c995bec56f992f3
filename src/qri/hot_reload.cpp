#include "qri/hot_reload.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "qio/qio.h"
#include "qri/context.h"
#include "qri/debug.h"
#include "qri/module.h"
#include "qri/preprocessor.h"
#include "qri/technique.h"
#include "qts/qts.h"

namespace qri {

namespace {

// One report line, formatted into a buffer of 1,024 bytes and written to standard output at once.
void report(std::string_view what, std::string_view name, std::string_view change) {
    char line[1024];
    const auto r = fmt::format_to_n(line, sizeof line, "{} {} {}\n", what, quote_text(name), change);
    std::fwrite(line, 1, std::min<usize>(r.size, sizeof line), stdout);
    std::fflush(stdout);
}

// The schemes a pass reads, in loading order: the archive, then the host folders.
std::vector<std::string> pass_schemes(const Context* ctx) {
    std::vector<std::string> schemes;
    if (ctx->resource_mount) schemes.emplace_back(ctx->resource_mount->label);
    for (std::string& s : shader_host_schemes()) schemes.push_back(std::move(s));
    return schemes;
}

bool read_files(const std::vector<std::string>& schemes, const std::vector<std::string>& paths, Source_Files& files) {
    for (const std::string& scheme : schemes)
        if (!files_read(scheme, paths, files)) return false;
    return true;
}

void release_files(Source_Files& files) {
    files_clear(files);
    files_fini(files);
}

void free_module(Module* m) {
    module_fini(*m);
    delete m;
}

void free_technique(Technique* t) {
    technique_fini(*t);
    delete t;
}

// Enters a record into a pass's set; a later file of the same name takes the place of an earlier
// one, as the host passes of loading do.
template <class Map, class Record, class Free>
void enter(Map& set, Record* record, Free release) {
    auto it = set.find(record->name);
    if (it != set.end()) {
        Record* old = it->second;
        set.erase(it);
        release(old);
    }
    set.emplace(record->name, record);
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool imports(const Technique& technique, std::string_view module) {
    for (const auto& definition : technique.shader_definitions) {
        if (!definition) continue;
        for (const Technique_Shader_Dependency& d : definition->dependencies)
            if (d.name == module) return true;
    }
    return false;
}

bool configurations_match(const Technique_Configuration& loaded, const Technique_Configuration& fresh) {
    if (loaded.kind != fresh.kind || loaded.programs.size() != fresh.programs.size()) return false;
    switch (loaded.kind) {
    case Technique_Configuration_Kind::GENERAL:
        return loaded.programs.empty() || loaded.programs[0]->name == fresh.programs[0]->name;
    case Technique_Configuration_Kind::VARIANT: return loaded.specialization_names == fresh.specialization_names;
    case Technique_Configuration_Kind::PERMUTE: return loaded.specialization_flags == fresh.specialization_flags;
    case Technique_Configuration_Kind::SEQUENCE: return true;
    }
    return false;
}

// Steps 6 to 9: the loaded modules against the pass's set. The caller holds the event's mutex.
void apply_modules(Context* ctx, Module_Map& fresh) {
    std::vector<std::string> removed, changed, unchanged;
    for (const auto& [name, old] : ctx->modules) {
        auto it = fresh.find(name);
        if (it == fresh.end()) {
            removed.emplace_back(name);
            continue;
        }
        if (it->second->file == old->file) {
            unchanged.emplace_back(name);
            continue;
        }
        // Every module from which this one can be reached through imports changes with it.
        std::unordered_set<const Module*> found, visited;
        found.reserve(64);
        visited.reserve(64);
        for (const auto& [other_name, other] : ctx->modules)
            if (other != old) find_reachable_from(ctx->modules, other, name, found, visited);
        for (const Module* m : found)
            if (fresh.count(m->name) && !contains(changed, m->name)) changed.push_back(m->name);
        if (!contains(changed, name)) changed.emplace_back(name);
    }
    for (const std::string& name : removed) {
        report("Module", name, "removed");
        auto it = ctx->modules.find(name);
        Module* old = it->second;
        ctx->modules.erase(it);
        free_module(old);
    }
    for (const std::string& name : changed) {
        report("Module", name, "changed");
        auto it = fresh.find(name);
        Module* replacement = it->second;
        fresh.erase(it);
        auto old = ctx->modules.find(name);
        if (old != ctx->modules.end()) {
            Module* gone = old->second;
            ctx->modules.erase(old);
            free_module(gone);
        }
        ctx->modules.emplace(replacement->name, replacement);
        // The techniques that import it are compiled again, though their own files did not change.
        for (auto& [technique_name, technique] : ctx->techniques)
            if (imports(*technique, name)) technique->file.hash = 0;
    }
    for (auto it = fresh.begin(); it != fresh.end();) {
        Module* m = it->second;
        it = fresh.erase(it);
        if (contains(unchanged, m->name)) {
            free_module(m);
            continue;
        }
        report("Module", m->name, "added");
        ctx->modules.emplace(m->name, m);
    }
}

// Steps 10 to 13: the loaded techniques against the pass's set. The caller holds the event's mutex.
void apply_techniques(Context* ctx, Technique_Map& fresh) {
    std::vector<std::string> removed, changed, unchanged;
    for (const auto& [name, old] : ctx->techniques) {
        auto it = fresh.find(name);
        if (it == fresh.end()) removed.emplace_back(name);
        else if (it->second->file == old->file) unchanged.emplace_back(name);
        else changed.emplace_back(name);
    }
    for (const std::string& name : removed) {
        report("Technique", name, "removed");
        auto it = ctx->techniques.find(name);
        Technique* old = it->second;
        ctx->techniques.erase(it);
        // Its programs may still be held by callers that looked it up before: the record lives on,
        // out of the table, until the context is released.
        ctx->retired_techniques.push_back(old);
    }
    for (const std::string& name : changed) {
        report("Technique", name, "changed");
        auto it = fresh.find(name);
        Technique* replacement = it->second;
        fresh.erase(it);
        Technique* loaded = ctx->techniques.find(name)->second;
        if (technique_compile(*replacement, ctx->modules)) technique_recompile(ctx, *loaded, *replacement);
        free_technique(replacement);
    }
    for (auto it = fresh.begin(); it != fresh.end();) {
        Technique* t = it->second;
        it = fresh.erase(it);
        if (contains(unchanged, t->name)) {
            free_technique(t);
            continue;
        }
        report("Technique", t->name, "added");
        // Compiled before it is entered, so that its configurations hold programs, as at start-up; a
        // technique that does not compile is entered all the same, as loading does.
        technique_compile(*t, ctx->modules);
        ctx->techniques.emplace(t->name, t);
    }
}

void finish(Context* ctx) {
    ctx->hot_reload_pending = false;
    ctx->hot_reload_event.cond.signal();
}

}  // namespace

bool technique_recompile(Context* ctx, Technique& loaded, Technique& fresh) {
    // 1. Every configuration of the loaded technique needs its match.
    std::vector<std::pair<Technique_Configuration*, Technique_Configuration*>> pairs;
    bool matched = true;
    loaded.configurations.visit([&](const std::string& name, Technique_Configuration& c) {
        Technique_Configuration* other = fresh.configurations.lookup(name);
        if (!other || !configurations_match(c, *other)) matched = false;
        else pairs.emplace_back(&c, other);
    });
    if (!matched) return false;

    // 2. The fresh definitions take the place of the loaded ones.
    loaded.storage_buffers.clear();
    for (auto& d : loaded.shader_definitions) d.reset();
    loaded.uniform_definitions.clear();
    file_info_fini(loaded.file);
    loaded.file = std::move(fresh.file);
    loaded.uniform_definitions = std::move(fresh.uniform_definitions);
    loaded.storage_buffers = std::move(fresh.storage_buffers);
    for (usize k = 0; k < std::size(loaded.shader_definitions); k++)
        loaded.shader_definitions[k] = std::move(fresh.shader_definitions[k]);

    // 3. Program by program: the loaded record keeps its identity and takes the fresh program's shaders
    //    and tables, so that a build started later (first use, or after a failed build) compiles the
    //    new text; a program that was built or is being built gets a new build at once.
    for (auto& [from, to] : pairs) {
        for (usize i = 0; i < from->programs.size(); i++) {
            Technique_Program& old = *from->programs[i];
            Technique_Program& neu = *to->programs[i];
            old.mutex.lock();
            if (old.current_program || old.pending_program) {
                if (old.pending_program) destroy_program(ctx, old.pending_program);
                old.pending_program = nullptr;
                old.pending_promise = nullptr;
                technique_program_evaluate(ctx, neu);
                neu.mutex.lock();
                old.pending_program = neu.pending_program;
                old.pending_promise = neu.pending_promise;
                neu.current_program = nullptr;
                neu.pending_program = nullptr;
                neu.pending_promise = nullptr;
                neu.mutex.unlock();
            }
            old.pending_failed = false;
            for (int s = 0; s < 2; s++) std::swap(old.shaders[s], neu.shaders[s]);
            std::swap(old.uniforms, neu.uniforms);
            std::swap(old.storage_buffers, neu.storage_buffers);
            std::swap(old.description, neu.description);
            old.mutex.unlock();
        }
    }

    // 4. What is left of the fresh record goes.
    technique_fini(fresh);
    return true;
}

void hot_reload(void* data, i64) {
    auto* ctx = static_cast<Context*>(data);
    const std::vector<std::string> schemes = pass_schemes(ctx);
    Module_Map fresh_modules;
    Technique_Map fresh_techniques;

    // 1-3. Read and preprocess every file without a lock; a rejected file is left out.
    Source_Files files;
    bool read = read_files(schemes, ctx->module_paths, files);
    if (read) {
        for (Source_File* file : files) {
            Module* m = nullptr;
            if (preprocessor_run(*file, m)) enter(fresh_modules, m, free_module);
        }
        release_files(files);
        read = read_files(schemes, ctx->technique_paths, files);
        if (read) {
            for (Source_File* file : files) {
                Technique* t = nullptr;
                if (preprocessor_run(*file, t)) enter(fresh_techniques, t, free_technique);
            }
        }
    }
    release_files(files);

    // 4. A file that could not be read changes nothing.
    if (!read) {
        for (auto& [name, m] : fresh_modules) free_module(m);
        for (auto& [name, t] : fresh_techniques) free_technique(t);
        ctx->hot_reload_event.mutex.lock();
        finish(ctx);
        ctx->hot_reload_event.mutex.unlock();
        return;
    }

    // 5-16.
    ctx->hot_reload_event.mutex.lock();
    apply_modules(ctx, fresh_modules);
    apply_techniques(ctx, fresh_techniques);
    finish(ctx);
    ctx->hot_reload_event.mutex.unlock();
}

void hot_reload_schedule(Context* ctx) {
    ctx->hot_reload_event.mutex.lock();
    const bool start = ctx->hot_reload_enabled && !ctx->hot_reload_pending && ctx->qts_ctx;
    if (start) ctx->hot_reload_pending = true;
    ctx->hot_reload_event.mutex.unlock();
    // Queued after the mutex is released: a queue that cannot grow runs the pass on this thread, and
    // the pass takes the mutex itself. The pending flag keeps a second pass out meanwhile.
    if (start) qts::queue(*ctx->qts_ctx, hot_reload, ctx);
}

void hot_reload_stop(Context* ctx) {
    ctx->hot_reload_event.mutex.lock();
    ctx->hot_reload_enabled = false;
    while (ctx->hot_reload_pending) qts::event_wait(ctx->hot_reload_event);
    ctx->hot_reload_event.mutex.unlock();
}

}  // namespace qri
