#include "qri/backend.h"

#include <cstdio>

#include "qri/command.h"

namespace qri {

namespace {

bool init_ok(void*, const Backend_Options&) { return true; }
void fini_nothing(void*) {}
bool begin_ok(void*) { return true; }
bool present_ok(void*) { return true; }
Backend_Resource_Sizes no_sizes() { return Backend_Resource_Sizes{}; }
Device no_device(void*) { return Device{}; }
API no_api(void*) { return API{}; }

// The completion both backends give every record: the promise of an Initialize, and the transfer's
// promise of an Upload or Download, become READY although no GPU work was done.
void complete(Command_Header* header) {
    switch (header->kind) {
    case Command_Kind::INITIALIZE: {
        auto* init = payload_as<Command_Initialize>(header);
        if (init->promise) init->promise->exchange(READY);
        break;
    }
    case Command_Kind::UPLOAD:
    case Command_Kind::DOWNLOAD: {
        auto* transfer = payload_as<Command_Transfer>(header)->transfer;
        if (transfer && transfer->promise) transfer->promise->exchange(READY);
        break;
    }
    default: break;
    }
}

bool null_submit(void*, Command_Buffer* buffer) {
    walk_commands(*buffer, [](Command_Header* header) { complete(header); });
    return true;
}

// One line per record: its caller location as "path(line:column)", a blank and the kind's name.
void print_record(const Command_Header* header) {
    char line[1024];
    std::string_view path = header->location.file_path.view();
    auto kind = static_cast<u8>(header->kind);
    std::string_view name = kind < COMMAND_KIND_COUNT ? command_kind_name[kind] : std::string_view("?");
    int n = std::snprintf(line, sizeof line, "%.*s(%d:%d) %.*s\n", (int)path.size(), path.data(),
                          header->location.line, header->location.column, (int)name.size(), name.data());
    if (n < 0) return;
    usize len = (usize)n < sizeof line ? (usize)n : sizeof line - 1;
    if ((usize)n >= sizeof line) line[len - 1] = '\n';  // a cut line still ends the line
    std::fwrite(line, 1, len, stdout);
    std::fflush(stdout);
}

bool debug_submit(void*, Command_Buffer* buffer) {
    walk_commands(*buffer, [](Command_Header* header) {
        complete(header);
        print_record(header);
    });
    return true;
}

}  // namespace

const Backend null_backend = {
    init_ok, fini_nothing, nullptr, null_submit, present_ok, no_sizes, no_device, no_api, nullptr,
};

const Backend debug_backend = {
    init_ok, fini_nothing, begin_ok, debug_submit, present_ok, no_sizes, no_device, no_api, nullptr,
};

namespace {
struct Registered_Backend {
    std::string_view name;
    const Backend* table;
};
const Registered_Backend registry[] = {
    {"qri-null", &null_backend},
    {"qri-debug", &debug_backend},
    {"qri-gl", &gl_backend},
};
}  // namespace

const Backend* find_backend(std::string_view name) {
    for (const auto& entry : registry) {
        if (entry.name == name) return entry.table;
    }
    return nullptr;
}

}  // namespace qri
