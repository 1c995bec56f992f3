#pragma once
// Helpers shared by the terrain engine's sources.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "core/format.h"
#include "qri/record.h"
#include "qri/texture.h"
#include "qri/timer.h"

namespace relvyn::terrain {

// One progress line on standard output: the items separated by one blank, then a line break.
// Handles print as their addresses, enumerations by name.
template <class... Items>
void print_line(const Items&... items) {
    std::string line;
    bool first = true;
    ((line += (first ? "" : " "), line += fmt::format("{}", items), first = false), ...);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Hands the field's object over for destruction and clears the field, so that a later release of the
// same field (a failed re-initialisation reaching its fini) cannot destroy it twice.
inline void release(qri::Texture*& field) {
    if (field) qri::destroy_texture(field);
    field = nullptr;
}
inline void release(qri::Target*& field) {
    if (field) qri::destroy_target(field);
    field = nullptr;
}
inline void release(qri::Timer*& field) {
    if (field) qri::destroy_timer(field);
    field = nullptr;
}
inline void release(qri::Recorder*& field) {
    if (field) qri::destroy_recorder(field);
    field = nullptr;
}

}  // namespace relvyn::terrain
