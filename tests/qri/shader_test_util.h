#pragma once
// Helpers of the shader-file tests: source files made from text, preprocessor runs that keep their
// result, and small module tables.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qri/file.h"
#include "qri/module.h"
#include "qri/preprocessor.h"
#include "qri/technique.h"
#include "qri_fixtures.h"

namespace shader_test {

inline qri::Source_File source_file(std::string_view text, std::string_view name = "test.glsl") {
    qri::Source_File f;
    f.contents.assign(text);
    f.info = qri::file_info_init(name, qri::file_hash(text));
    return f;
}

struct Module_Deleter {
    void operator()(qri::Module* m) const {
        qri::module_fini(*m);
        delete m;
    }
};
using Module_Ptr = std::unique_ptr<qri::Module, Module_Deleter>;

struct Technique_Deleter {
    void operator()(qri::Technique* t) const {
        qri::technique_fini(*t);
        delete t;
    }
};
using Technique_Ptr = std::unique_ptr<qri::Technique, Technique_Deleter>;

inline Module_Ptr run_module(std::string_view text, std::string_view name = "test.glsl") {
    qri::Source_File f = source_file(text, name);
    qri::Module* m = nullptr;
    qri::preprocessor_run(f, m);
    return Module_Ptr(m);
}

inline Technique_Ptr run_technique(std::string_view text, std::string_view name = "test.glsl") {
    qri::Source_File f = source_file(text, name);
    qri::Technique* t = nullptr;
    qri::preprocessor_run(f, t);
    return Technique_Ptr(t);
}

// A table of modules made from texts; released with the table.
struct Module_Table {
    qri::Module_Map map;
    Module_Table() = default;
    Module_Table(const Module_Table&) = delete;
    ~Module_Table() { qri::modules_clear(map); }

    qri::Module* add(std::string_view text) {
        Module_Ptr m = run_module(text);
        if (!m) return nullptr;
        qri::Module* raw = m.release();
        map.emplace(raw->name, raw);
        return raw;
    }
};

// The error texts logged while `f` runs.
template <class F>
std::vector<std::string> errors_of(F&& f) {
    qri_test::Log_Capture log;
    f();
    return log.errors();
}

}  // namespace shader_test
