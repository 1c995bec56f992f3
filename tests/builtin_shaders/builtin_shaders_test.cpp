// The built-in shader archive and the tool that packs it: the bytes must be a classic ZIP that lists
// exactly the files of the packed folder, with their contents, sizes and CRC-32s, and that ordinary
// tools accept.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "builtin_shaders/builtin_shaders.h"
#include "support/zip_check.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The shell command that packs `folder` into the plain ZIP `out` with the build's packing tool.
std::string pack_command(const fs::path& out, const fs::path& folder) {
    const fs::path tool = fs::path(RELVYN_BINARY_DIR) / "tools" / "pack_archive";
    return "'" + tool.string() + "' --zip '" + out.string() + "' '" + folder.string() + "'";
}

// Every regular file below `folder`, by its path relative to it with forward slashes.
std::map<std::string, Bytes> folder_files(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).generic_string()] = read_bytes(entry.path());
    return files;
}

// Checks that `archive` is a valid ZIP holding exactly `expected`, in name order.
void expect_archive_of(std::span<const unsigned char> archive, const std::map<std::string, Bytes>& expected) {
    const test_support::Zip_Contents zip = test_support::read_zip(archive);
    ASSERT_TRUE(zip.ok) << zip.error;
    std::vector<std::string> names;
    for (const test_support::Zip_File& f : zip.files) {
        names.push_back(f.name);
        const auto it = expected.find(f.name);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected entry " << f.name;
            continue;
        }
        EXPECT_EQ(f.size, it->second.size()) << f.name;
        EXPECT_EQ(f.crc, test_support::zip_crc32(it->second)) << f.name;
        EXPECT_TRUE(f.contents == it->second) << f.name << " holds other bytes than the file";
    }
    std::vector<std::string> expected_names;
    for (const auto& [name, bytes] : expected) expected_names.push_back(name);
    EXPECT_EQ(names, expected_names);  // both sorted: std::map orders by bytes, as the tool does
}

bool have_unzip() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }

// `unzip -t` over the archive: it checks every entry's CRC-32 and the directory structure.
void expect_unzip_accepts(const fs::path& zip_path) {
    const std::string command = "unzip -tq '" + zip_path.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t rejects " << zip_path;
}

class Temp_Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "relvyn-pack-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs the packing tool over `folder` into a plain ZIP and returns its bytes.
    Bytes pack(const fs::path& folder) {
        const fs::path out = root / "out.zip";
        const std::string command = pack_command(out, folder);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_bytes(out);
    }

    fs::path root;
};

TEST(Builtin_Shader_Archive, ListsExactlyTheShaderFolder) {
    const fs::path shaders = fs::path(RELVYN_SOURCE_DIR) / "shaders";
    const std::map<std::string, Bytes> files = folder_files(shaders);
    ASSERT_FALSE(files.empty());
    ASSERT_TRUE(files.count("README.md"));
    expect_archive_of(builtin_shaders::builtin_shader_archive(), files);
}

using Builtin_Shader_Archive_Tools = Temp_Folder;

TEST_F(Builtin_Shader_Archive_Tools, UnzipAcceptsTheEmbeddedBytes) {
    if (!have_unzip()) GTEST_SKIP() << "unzip is not installed";
    const std::span<const unsigned char> archive = builtin_shaders::builtin_shader_archive();
    write_bytes(root / "builtin.zip", Bytes(archive.begin(), archive.end()));
    expect_unzip_accepts(root / "builtin.zip");
}

using Pack_Archive = Temp_Folder;

TEST_F(Pack_Archive, PacksNestedEmptyCompressibleAndIncompressibleFiles) {
    const fs::path in = root / "in";
    Bytes noise(4096);
    uint32_t x = 0x9e3779b9u;
    for (unsigned char& b : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    std::string glsl;
    for (int i = 0; i < 200; ++i) glsl += "float f" + std::to_string(i) + " = 1.0;\n";
    const std::map<std::string, Bytes> files = {
        {"empty.txt", {}},
        {"noise.bin", noise},
        {"terrain/modules/math.glsl", text_bytes(glsl)},
        {"terrain/techniques/render/deep/a.glsl", text_bytes("void main() {}\n")},
        {"Zeta.glsl", text_bytes("upper case sorts first")},
        {"\xc3\xa9t\xc3\xa9.glsl", text_bytes("a name outside ASCII")},
    };
    for (const auto& [name, bytes] : files) write_bytes(in / name, bytes);
    fs::create_directories(in / "empty_folder");  // folders get no entries of their own

    const Bytes archive = pack(in.string() + "/");  // a trailing slash names the same folder
    expect_archive_of(archive, files);

    const test_support::Zip_Contents zip = test_support::read_zip(archive);
    ASSERT_TRUE(zip.ok) << zip.error;
    for (const test_support::Zip_File& f : zip.files) {
        // Deflated only where that makes the entry smaller; names outside ASCII are marked UTF-8.
        if (f.name == "terrain/modules/math.glsl") {
            EXPECT_EQ(f.method, 8);
        }
        if (f.name == "noise.bin" || f.name == "empty.txt") {
            EXPECT_EQ(f.method, 0) << f.name;
        }
        EXPECT_EQ((f.flags >> 11) & 1, f.name[0] == '\xc3' ? 1 : 0) << f.name;
    }
    if (!have_unzip()) GTEST_SKIP() << "unzip is not installed";
    write_bytes(root / "check.zip", archive);
    expect_unzip_accepts(root / "check.zip");
}

TEST_F(Pack_Archive, EmptyFolderGivesJustTheEndRecord) {
    fs::create_directories(root / "in");
    const Bytes archive = pack(root / "in");
    EXPECT_EQ(archive.size(), 22u);
    expect_archive_of(archive, {});
}

TEST_F(Pack_Archive, MissingFolderFails) {
    const std::string command = pack_command(root / "out.zip", root / "absent") + " 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "out.zip"));
}

}  // namespace
