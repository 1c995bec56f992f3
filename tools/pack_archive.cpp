// pack_archive: packs a folder into a ZIP archive, either as a plain .zip file or as a C++ source file
// that defines the archive's bytes as constant data.
//
//   pack_archive --zip <output.zip> <folder>
//   pack_archive --cpp <output.cpp> --include <header> --function <namespace::name> <folder>
//
// The C++ form includes <header> and defines `std::span<const unsigned char> namespace::name()`.
//
// Every regular file below the folder becomes one entry, named by its path relative to the folder with
// forward slashes; entries are sorted by name and carry a fixed time stamp, so the same folder always
// gives the same bytes. An entry is deflated, or stored when deflating does not make it smaller. The
// archive is the classic format: local headers, central directory and end record, no ZIP64 and no data
// descriptors; the tool fails when a file or the archive is too large for it.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t local_header_signature = 0x04034b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;
constexpr uint16_t flag_utf8_name = 1u << 11;
// 1980-01-01 00:00:00, the earliest MS-DOS date: a fixed stamp keeps the output reproducible.
constexpr uint16_t dos_time = 0;
constexpr uint16_t dos_date = (0u << 9) | (1u << 5) | 1u;
// "Made by" Unix (3), format version 2.0; external attributes carry the mode of a plain 0644 file.
constexpr uint16_t version_made_by = (3u << 8) | 20u;
constexpr uint32_t external_attributes = 0100644u << 16;

struct Entry {
    std::string name;  // relative path with forward slashes
    std::vector<unsigned char> data;  // bytes as stored in the archive
    uint32_t crc = 0;
    uint32_t uncompressed_size = 0;
    uint16_t method = method_stored;
    uint32_t local_offset = 0;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "pack_archive: %s\n", message.c_str());
    std::exit(1);
}

void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read " + path.string());
    return bytes;
}

// Raw deflate (no zlib header), as ZIP method 8 expects.
std::vector<unsigned char> deflate_raw(const std::vector<unsigned char>& input) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2 failed");
    std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) fail("deflate failed");
    out.resize(z.total_out);
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<Entry> collect(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) fail("not a folder: " + folder.string());
    std::vector<Entry> entries;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec) fail("cannot list " + folder.string() + ": " + ec.message());
        if (!it->is_regular_file()) continue;
        Entry e;
        e.name = it->path().lexically_relative(folder).generic_string();
        std::vector<unsigned char> bytes = read_file(it->path());
        if (bytes.size() >= 0xffffffffu) fail("file too large for a ZIP without ZIP64: " + e.name);
        if (e.name.size() > 0xffffu) fail("file name too long: " + e.name);
        e.uncompressed_size = static_cast<uint32_t>(bytes.size());
        e.crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
        std::vector<unsigned char> packed = deflate_raw(bytes);
        if (packed.size() < bytes.size()) {
            e.method = method_deflated;
            e.data = std::move(packed);
        } else {
            e.method = method_stored;
            e.data = std::move(bytes);
        }
        entries.push_back(std::move(e));
    }
    if (ec) fail("cannot list " + folder.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (entries.size() >= 0xffffu) fail("too many files for a ZIP without ZIP64");
    return entries;
}

std::vector<unsigned char> build_archive(std::vector<Entry>& entries) {
    std::vector<unsigned char> out;
    auto check_offset = [&] {
        if (out.size() >= 0xffffffffu) fail("archive too large for a ZIP without ZIP64");
    };
    for (Entry& e : entries) {
        check_offset();
        e.local_offset = static_cast<uint32_t>(out.size());
        const uint16_t needed = e.method == method_deflated ? 20 : 10;
        const uint16_t flags = is_ascii(e.name) ? 0 : flag_utf8_name;
        put32(out, local_header_signature);
        put16(out, needed);
        put16(out, flags);
        put16(out, e.method);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, e.crc);
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, e.uncompressed_size);
        put16(out, static_cast<uint16_t>(e.name.size()));
        put16(out, 0);  // extra field length
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    check_offset();
    const auto directory_offset = static_cast<uint32_t>(out.size());
    for (const Entry& e : entries) {
        const uint16_t needed = e.method == method_deflated ? 20 : 10;
        const uint16_t flags = is_ascii(e.name) ? 0 : flag_utf8_name;
        put32(out, central_header_signature);
        put16(out, version_made_by);
        put16(out, needed);
        put16(out, flags);
        put16(out, e.method);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, e.crc);
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, e.uncompressed_size);
        put16(out, static_cast<uint16_t>(e.name.size()));
        put16(out, 0);  // extra field length
        put16(out, 0);  // comment length
        put16(out, 0);  // disk number start
        put16(out, 0);  // internal attributes
        put32(out, external_attributes);
        put32(out, e.local_offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    check_offset();
    const auto directory_size = static_cast<uint32_t>(out.size() - directory_offset);
    put32(out, end_record_signature);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    put16(out, static_cast<uint16_t>(entries.size()));
    put16(out, static_cast<uint16_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, 0);  // comment length
    return out;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write " + path.string());
}

std::string cpp_source(const std::vector<unsigned char>& archive, const std::string& folder_name,
                       const std::string& header, const std::string& function) {
    std::string ns;
    std::string name = function;
    if (const auto colons = function.rfind("::"); colons != std::string::npos) {
        ns = function.substr(0, colons);
        name = function.substr(colons + 2);
    }
    std::string s;
    s.reserve(archive.size() * 4 + 1024);
    s += "// Generated by tools/pack_archive from the folder \"" + folder_name + "\". Do not edit.\n";
    s += "#include \"" + header + "\"\n\n";
    s += "namespace {\n\n";
    s += "alignas(16) const unsigned char archive_bytes[" + std::to_string(std::max<size_t>(archive.size(), 1)) +
         "] = {";
    for (size_t i = 0; i < archive.size(); ++i) {
        s += (i % 24 == 0) ? "\n    " : " ";
        s += std::to_string(archive[i]);
        s += ',';
    }
    s += "\n};\n\n}  // namespace\n\n";
    if (!ns.empty()) s += "namespace " + ns + " {\n\n";
    s += "std::span<const unsigned char> " + name + "() {\n";
    s += "    return {archive_bytes, " + std::to_string(archive.size()) + "};\n";
    s += "}\n";
    if (!ns.empty()) s += "\n}  // namespace " + ns + "\n";
    return s;
}

[[noreturn]] void usage() {
    fail("usage: pack_archive --zip <output.zip> <folder>\n"
         "       pack_archive --cpp <output.cpp> --include <header> --function <namespace::name> <folder>");
}

}  // namespace

int main(int argc, char** argv) {
    std::string zip_out, cpp_out, header, function, folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) usage();
            into = argv[++i];
        };
        if (arg == "--zip") value(zip_out);
        else if (arg == "--cpp") value(cpp_out);
        else if (arg == "--include") value(header);
        else if (arg == "--function") value(function);
        else if (!arg.starts_with("--") && folder.empty()) folder = arg;
        else usage();
    }
    if (folder.empty() || zip_out.empty() == cpp_out.empty()) usage();
    if (!cpp_out.empty() && (header.empty() || function.empty())) usage();

    fs::path root = fs::path(folder).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();  // "shaders/" names the same folder as "shaders"
    std::vector<Entry> entries = collect(root);
    const std::vector<unsigned char> archive = build_archive(entries);
    if (!zip_out.empty()) {
        write_bytes(zip_out, std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
    } else {
        write_bytes(cpp_out, cpp_source(archive, root.filename().string(), header, function));
    }
    return 0;
}
