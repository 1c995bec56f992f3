/*
 * Writes the messages as lines of hex digits to a temporary file, runs a node script on that file
 * through a pipe and parses the printed lines into digests. A caller asks for the reason against
 * running first and goes on to the digests only when it is empty, since the hashing function does
 * not repeat those checks. A failed run, a line of the wrong length or a wrong number of lines
 * yields nothing instead of a partial list.
 */
#pragma once
// The SpookyHash V2 test oracle: the npm package "spookyhash" that tools/install-deps.sh builds into
// tools/oracles. `spooky_oracle_available` tells why it cannot run (empty when it can);
// `spooky_oracle_digests` hashes each message with both seeds 0 and returns the 16 digest bytes per
// message (hash1 then hash2, little-endian), or nothing when the oracle failed.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline std::string spooky_oracle_folder() { return std::string(RELVYN_SOURCE_DIR "/tools/oracles"); }

inline std::string spooky_oracle_available() {
    if (system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
    const std::filesystem::path addon =
        std::filesystem::path(spooky_oracle_folder()) / "node_modules/spookyhash/build/Release/spookyhash.node";
    if (!std::filesystem::exists(addon)) return "the spookyhash oracle is not built (run tools/install-deps.sh)";
    return {};
}

inline std::optional<std::vector<std::vector<uint8_t>>> spooky_oracle_digests(
    const std::vector<std::vector<uint8_t>>& messages) {
    static const char HEX[] = "0123456789abcdef";
    std::string input = (std::filesystem::temp_directory_path() / "spooky_oracle_XXXXXX").string();
    // `mkstemp` overwrites the six X in place, so `input` holds the real file name from here on.
    int fd = mkstemp(input.data());
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        // The enclosing block closes the stream, and so flushes it, before node opens the file.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        for (const auto& m : messages) {
            std::string line;
            for (uint8_t b : m) {
                // High half first: 0xA7 becomes "a7". An empty message still gives its own empty
                // line, which keeps lines and messages in step.
                line += HEX[b >> 4];
                line += HEX[b & 15];
            }
            out << line << '\n';
        }
    }
    std::string command = "node '" + spooky_oracle_folder() + "/spooky_hash128.js' '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    }
    // A pipe that could not be opened counts as a failed run, so the temporary file is removed on
    // that path too.
    int status = pipe ? pclose(pipe) : -1;
    std::filesystem::remove(input);
    if (status != 0) return std::nullopt;

    std::vector<std::vector<uint8_t>> digests;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // The last line may come without a line feed.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (line.size() != 32) return std::nullopt;
        std::vector<uint8_t> digest(16);
        for (size_t i = 0; i < 16; i++) digest[i] = static_cast<uint8_t>(std::stoul(line.substr(2 * i, 2), nullptr, 16));
        digests.push_back(std::move(digest));
        start = end + 1;
    }
    if (digests.size() != messages.size()) return std::nullopt;
    return digests;
}

}  // namespace test_support
