/*
 * Lets an importer run on bytes held in memory and keeps what it logs. A Memory_File is the user
 * pointer of memory_io and a std::vector<Line> that of keep_log; the callbacks cast the pointers
 * back, so a table paired with the wrong object is undefined behaviour. Both objects are borrowed
 * and must outlive the calls made with them.
 */
#pragma once
// What the FBX import tests share: the committed fixtures and the reference values beside them, a
// read-only document in memory behind the bridge's I/O table, and a log that keeps every line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "context/context.h"

namespace fbx_files {

inline std::string fixture_path(const std::string& name) {
    return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx") / name).string();
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One node of a generator's reference file: "node <name> <parent> <16 numbers of matrix_world>".
struct Reference_Node {
    std::string parent;
    double m[16];
};
inline std::map<std::string, Reference_Node> read_reference(const std::string& path) {
    std::map<std::string, Reference_Node> nodes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag, name;
        Reference_Node node;
        fields >> tag >> name >> node.parent;
        for (double& v : node.m) fields >> v;
        // A row counts only when its tag is "node" and all 16 numbers parsed, so blank or short
        // lines are dropped; a repeated name replaces the earlier entry.
        if (tag == "node" && fields) nodes[name] = node;
    }
    return nodes;
}

struct Memory_File {
    std::vector<std::uint8_t> bytes;
};
inline std::int64_t memory_read(void* user, void* buffer, std::int64_t size, std::int64_t position) {
    auto* file = static_cast<Memory_File*>(user);
    if (position < 0 || std::uint64_t(position) >= file->bytes.size()) return 0;
    // A read across the end is cut short: with 10 bytes, 8 wanted at position 6 give 4.
    const std::int64_t count = std::min<std::int64_t>(size, std::int64_t(file->bytes.size()) - position);
    std::memcpy(buffer, file->bytes.data() + position, std::size_t(count));
    return count;
}
inline std::int64_t memory_write(void*, const void*, std::int64_t, std::int64_t) { return 0; }
inline std::int64_t memory_size(void* user) { return std::int64_t(static_cast<Memory_File*>(user)->bytes.size()); }
inline const context::Io_Table memory_io{memory_read, memory_write, memory_size, nullptr};

struct Line {
    int severity;
    std::string procedure, text;
};
inline void keep_line(void* user, std::int32_t severity, const context::Log_Location* at, const char* text,
                      std::int64_t length) {
    // The text arrives with its length, so it is copied by length and needs no terminator.
    static_cast<std::vector<Line>*>(user)->push_back({severity, at->procedure, std::string(text, std::size_t(length))});
}
inline const context::Log_Table keep_log{keep_line, nullptr};

}  // namespace fbx_files
