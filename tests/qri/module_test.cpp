// Reading shader folders through the file system, loading modules and techniques with their duplicate
// rules, where host shader files may come from, and the walk over module imports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <unordered_set>

#include "qio/qio.h"
#include "shader_test_util.h"

using namespace shader_test;

namespace {

// Gives an empty string when mkdtemp fails, which SetUp checks. mkdtemp writes the chosen name
// over the six X characters, so the path is built in a string of its own and passed as a writable
// buffer.
std::string make_temp_folder() {
    std::string base = std::filesystem::temp_directory_path().string() + "/qri_module_test_XXXXXX";
    char* made = mkdtemp(base.data());
    return made ? std::string(made) : std::string();
}

// Two host folders mounted as the built-in archive and as the installation folder.
class Shader_Folders : public testing::Test {
protected:
    void SetUp() override {
        tmp = make_temp_folder();
        ASSERT_FALSE(tmp.empty());
        vfs = &qio::global_context();
        // The context is one global shared by the tests of this process. A mount that outlives its
        // test could answer for a scheme the next test wants to fill itself, so SetUp insists on
        // an empty list.
        ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
        // Folder mounts reach the host through "sys".
        auto [sys, sys_ok] = qio::mount(vfs, "sys", qio::Mount_Flag::READ, &qio::sys_operations, {});
        ASSERT_TRUE(sys_ok);
        // Set before the two folder mounts further down, because they depend on it to read host
        // files.
        vfs->sys_mount = sys;
        std::filesystem::create_directories(tmp + "/archive");
        std::filesystem::create_directories(tmp + "/install");
        mount(std::string(qri::shader_archive_scheme), tmp + "/archive");
        mount(std::string(qri::shader_install_scheme), tmp + "/install");
    }

    // The maps hold plain pointers to modules and techniques, so the entries are released here by
    // the clear calls and not by the maps' destructors. qio::fini drops the mounts that the next
    // SetUp would otherwise trip over. The error code overload of remove_all keeps a failed
    // clean-up from throwing.
    void TearDown() override {
        qri::modules_clear(modules);
        qri::techniques_clear(techniques);
        qio::fini(vfs);
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        core::free_all_temp();
    }

    // A failed ASSERT returns from this helper only, so SetUp carries on with its next statement.
    // The failure is still fatal to the test: GoogleTest then skips the test body and goes to
    // TearDown.
    void mount(const std::string& label, const std::string& folder) {
        auto [m, ok] = qio::mount(vfs, label, qio::Mount_Flag::READ, &qio::path_operations,
                                  qio::Mount_Request::from_string(qio::File_Flag::READ, folder));
        ASSERT_TRUE(ok) << label;
    }

    // The path starts with the mounted folder, as in "archive/terrain/modules/a.glsl", and missing
    // parents are created. Binary mode stores the bytes as given, which the hash comparisons rely
    // on, and the stream is closed on return, so a load that follows sees the complete file.
    void write(const std::string& relative, std::string_view text) {
        std::filesystem::path p = tmp + "/" + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
    }

    // With replace false a second module of the same name is an error; with replace true it takes
    // the place of the first and a warning is logged.
    bool load_modules(std::string_view scheme, bool replace) {
        return qri::load_modules(modules, scheme, module_paths, replace);
    }
    // Techniques compile against the module map during the load, so the modules they import have
    // to be loaded first.
    bool load_techniques(std::string_view scheme, bool replace) {
        return qri::load_techniques(techniques, modules, scheme, technique_paths, replace);
    }

    std::string tmp;
    qio::Context* vfs = nullptr;
    qri::Module_Map modules;
    qri::Technique_Map techniques;
    // The order counts: folders are read in this sequence, which decides which of two modules with
    // one name is met first.
    std::vector<std::string> module_paths{"simulator/modules", "render/modules", "terrain/modules"};
    std::vector<std::string> technique_paths{"simulator/techniques", "render/techniques", "terrain/techniques"};
};

// Sorted, so that expectations do not depend on the order in which a folder lists its files.
std::vector<std::string> names_of(const qri::Source_Files& files) {
    std::vector<std::string> names;
    for (const auto* f : files) names.push_back(f->info.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Shader_Folders, FilesAtAnyDepthWithTheirPathsAndHashes) {
    write("archive/terrain/modules/a.glsl", "float a;\n");
    write("archive/terrain/modules/render/filters/deep/b.txt", "");
    // A folder without files adds no entry, which is why two names and not three are expected.
    std::filesystem::create_directories(tmp + "/archive/terrain/modules/empty");
    write("install/terrain/modules/a.glsl", "float a;\n");

    qri::Source_Files files;
    ASSERT_TRUE(qri::files_read(qri::shader_archive_scheme, module_paths, files));
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"qri-resources://terrain/modules/a.glsl",
                                                         "qri-resources://terrain/modules/render/filters/deep/b.txt"}));
    // The order of the two files is left open, so the empty one, b.txt, is picked by its contents.
    const qri::Source_File* empty = files[0]->contents.empty() ? files[0] : files[1];
    EXPECT_TRUE(empty->info.hash == qri::file_hash(""));
    EXPECT_EQ(qri::source_fragment_init(empty->contents).lines, 0);

    qri::Source_Files host;
    ASSERT_TRUE(qri::files_read(qri::shader_install_scheme, module_paths, host));
    ASSERT_EQ(host.size(), 1u);
    const qri::Source_File* archived = files[0]->contents.empty() ? files[1] : files[0];
    // The same bytes from two places: equal hashes, different files.
    EXPECT_TRUE(host[0]->info.hash == archived->info.hash);
    // Comparing the whole info takes in more than the hash, so equal bytes under "exe" and
    // "qri-resources" still count as two files.
    EXPECT_FALSE(host[0]->info == archived->info);
    qri::files_clear(files);
    qri::files_clear(host);
    EXPECT_TRUE(files.empty());
    qri::files_fini(files);
    qri::files_fini(host);
}

TEST_F(Shader_Folders, MissingFoldersReadAsEmpty) {
    qri::Source_Files files;
    // A path that does not exist counts as a folder without files: the read succeeds and adds
    // nothing. The same holds one level up, where load_modules succeeds with an empty map.
    EXPECT_TRUE(qri::files_read("qri-resources", {"render/modules", "nothing/here"}, files));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(load_modules(qri::shader_install_scheme, true));
    EXPECT_TRUE(modules.empty());
}

// Modules are keyed by their name directive and not by their path, so render/math.glsl in the
// installation replaces math.glsl of the archive although the relative paths differ.
TEST_F(Shader_Folders, HostModuleReplacesTheArchivedOne) {
    write("archive/terrain/modules/math.glsl", "#pragma QVX name math\nfloat archived;\n");
    write("archive/terrain/modules/noise.glsl", "#pragma QVX name noise\n");
    write("install/terrain/modules/render/math.glsl", "#pragma QVX name math\nfloat edited;\n");
    qri_test::Log_Capture log;
    ASSERT_TRUE(load_modules(qri::shader_archive_scheme, false));
    ASSERT_TRUE(load_modules(qri::shader_install_scheme, true));
    // Two entries and not three: "math" was exchanged in place, and "noise", which the
    // installation does not have, keeps its archived file.
    ASSERT_EQ(modules.size(), 2u);
    const qri::Module* math = modules.at("math");
    EXPECT_EQ(math->file.name, "exe://terrain/modules/render/math.glsl");
    EXPECT_NE(math->source.contents.find("edited"), std::string::npos);
    EXPECT_EQ(modules.at("noise")->file.name, "qri-resources://terrain/modules/noise.glsl");
    EXPECT_EQ(log.texts(core::Warning), std::vector<std::string>{"Replacing duplicate module: 'math' with one from 'exe'"});
}

TEST_F(Shader_Folders, DuplicateInTheArchiveFailsTheLoad) {
    write("archive/terrain/modules/a.glsl", "#pragma QVX name math\n");
    write("archive/render/modules/b.glsl", "#pragma QVX name math\n");
    qri_test::Log_Capture log;
    EXPECT_FALSE(load_modules(qri::shader_archive_scheme, false));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Duplicate module: 'math'"});
    // The failed load does not empty the map; the module entered before the duplicate was met is
    // still there.
    ASSERT_EQ(modules.size(), 1u);
    // The table keeps the module it had: render/modules is read before terrain/modules.
    EXPECT_EQ(modules.at("math")->file.name, "qri-resources://render/modules/b.glsl");
}

TEST_F(Shader_Folders, ARejectedFileFailsTheLoadWithItsPosition) {
    write("archive/terrain/modules/bad.glsl", "float x;\n\n#pragma QVX import math\n");
    qri_test::Log_Capture log;
    EXPECT_FALSE(load_modules(qri::shader_archive_scheme, false));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"qri-resources://terrain/modules/bad.glsl:3:0: Missing name directive in module"});
}

TEST_F(Shader_Folders, TechniquesLoadCompileAndReplace) {
    write("archive/terrain/modules/math.glsl", "#pragma QVX name math\nfloat sq(float x) { return x * x; }\n");
    // One text serves three files, so all three define "fill". The archived one is entered first
    // and each of the two host files replaces the entry before it, which gives one technique and
    // two warnings.
    const char* technique =
        "#pragma QVX name fill\n#pragma QVX configuration general FOR_MAIN\n#pragma QVX shader compute\n"
        "#pragma QVX import math\nvoid main() {}\n";
    write("archive/terrain/techniques/fill.glsl", technique);
    write("install/terrain/techniques/a/fill.glsl", technique);
    write("install/terrain/techniques/b/fill.glsl", technique);
    qri_test::Log_Capture log;
    ASSERT_TRUE(qri::load_shader_modules(modules, qri::shader_archive_scheme, module_paths, qri::shader_host_schemes()));
    ASSERT_TRUE(qri::load_shader_techniques(techniques, modules, qri::shader_archive_scheme, technique_paths,
                                            qri::shader_host_schemes()));
    ASSERT_EQ(techniques.size(), 1u);
    const qri::Technique* t = techniques.at("fill");
    // rfind with position 0 tests for a prefix. Whether folder a or b is read last is not fixed
    // here, so only the installation scheme is checked.
    EXPECT_EQ(t->file.name.rfind("exe://terrain/techniques/", 0), 0u);
    auto* c = const_cast<qri::Technique*>(t)->configurations.lookup("FOR_MAIN");
    ASSERT_EQ(c->programs.size(), 1u);
    // The section marker shows that the text of "math" was pasted into the assembled compute
    // shader, so the import was resolved against the map loaded just before.
    EXPECT_NE(c->programs[0]->shaders[0].source.find("// SECTION \"math\""), std::string::npos);
    EXPECT_EQ(log.texts(core::Warning).size(), 2u);
    EXPECT_EQ(log.texts(core::Warning)[0], "Replacing duplicate technique: 'fill' with one from 'exe'");
}

TEST_F(Shader_Folders, ATechniqueThatDoesNotCompileStaysEntered) {
    write("install/terrain/techniques/t.glsl",
          "#pragma QVX name t\n#pragma QVX configuration general FOR_MAIN\n#pragma QVX shader compute\n"
          "#pragma QVX import nowhere\n");
    qri_test::Log_Capture log;
    // The load reports failure because the import cannot be resolved, but the technique is entered
    // all the same, and TearDown clears it like any other.
    EXPECT_FALSE(load_techniques(qri::shader_install_scheme, true));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Dependency \"nowhere\" not found\n"});
    EXPECT_EQ(techniques.count("t"), 1u);
}

TEST_F(Shader_Folders, TheWorkingDirectoryNeverProvidesShaders) {
    // A shader folder in the working directory, as a downloaded archive might leave one.
    write("cwd/terrain/modules/math.glsl", "#pragma QVX name math\nfloat planted;\n");
    write("install/terrain/modules/math.glsl", "#pragma QVX name math\nfloat installed;\n");
    std::filesystem::path saved = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is restored before the first ASSERT,
    // since an early return would leave later tests inside a folder that TearDown deletes.
    std::filesystem::current_path(tmp + "/cwd");
    std::vector<std::string> schemes = qri::shader_host_schemes();
    bool ok = qri::load_shader_modules(modules, "", module_paths, schemes);
    std::filesystem::current_path(saved);
    ASSERT_TRUE(ok);
    // The list is taken while the planted folder is the working directory, and it still names the
    // installation alone.
    EXPECT_EQ(schemes, std::vector<std::string>{"exe"});
    EXPECT_NE(modules.at("math")->source.contents.find("installed"), std::string::npos);
}

TEST_F(Shader_Folders, AFolderNamedInASettingComesAfterTheInstallation) {
    write("install/terrain/modules/math.glsl", "#pragma QVX name math\nfloat installed;\n");
    write("custom/terrain/modules/math.glsl", "#pragma QVX name math\nfloat custom;\n");
    // The bare relative name is refused and leaves the scheme list as it was; the absolute path of
    // the same folder is accepted and appended.
    EXPECT_FALSE(qri::mount_shader_folder("custom"));
    EXPECT_EQ(qri::shader_host_schemes(), std::vector<std::string>{"exe"});
    ASSERT_TRUE(qri::mount_shader_folder(tmp + "/custom"));
    EXPECT_EQ(qri::shader_host_schemes(), (std::vector<std::string>{"exe", "qri-shaders"}));
    qri_test::Log_Capture log;
    ASSERT_TRUE(qri::load_shader_modules(modules, "", module_paths, qri::shader_host_schemes()));
    // Schemes are loaded in list order and a later one replaces an earlier one, so "qri-shaders"
    // wins over "exe".
    EXPECT_NE(modules.at("math")->source.contents.find("custom"), std::string::npos);
    EXPECT_EQ(modules.at("math")->file.name, "qri-shaders://terrain/modules/math.glsl");
}

// ---- find_reachable_from ---------------------------------------------------------------------------

std::set<std::string> reachable_names(const qri::Module_Map& modules, std::string_view changed,
                                      const std::vector<std::string>& order) {
    // Both sets are carried from one start to the next. A conclusion drawn too early in one walk
    // would therefore spoil the later ones, which is what trying many orders brings out.
    std::unordered_set<const qri::Module*> reachable, visited;
    for (const std::string& name : order) {
        // The changed module is the target of the walk and is not used as a start.
        if (name == changed) continue;
        qri::find_reachable_from(modules, modules.at(name), changed, reachable, visited);
    }
    std::set<std::string> out;
    for (const auto* m : reachable) out.insert(m->name);
    return out;
}

TEST(FindReachableFrom, FollowsImportersTransitivelyInAnyOrder) {
    Module_Table t;
    t.add("#pragma QVX name x\n");
    t.add("#pragma QVX name a\n#pragma QVX import x\n");
    t.add("#pragma QVX name b\n#pragma QVX import a\n");
    // An import that names no module in the table must not stop the walk: c still reaches x by way
    // of b and a, while e, whose only import is missing, reaches nothing.
    t.add("#pragma QVX name c\n#pragma QVX import b\n#pragma QVX import missing\n");
    t.add("#pragma QVX name d\n");
    t.add("#pragma QVX name e\n#pragma QVX import missing\n");
    t.add("#pragma QVX name f\n#pragma QVX import x\n");
    // next_permutation visits all orders only when it starts from the sorted one. Seven names give
    // 5040 rounds; as x is skipped, these cover the 720 orders of the other six.
    std::vector<std::string> order{"a", "b", "c", "d", "e", "f", "x"};
    std::set<std::string> expected{"a", "b", "c", "f"};
    do {
        EXPECT_EQ(reachable_names(t.map, "x", order), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(FindReachableFrom, RingsOfImportsDoNotHideImporters) {
    // s imports p, p imports q, q imports r and x, r imports p (a ring p-q-r); t imports r.
    Module_Table t;
    t.add("#pragma QVX name x\n");
    t.add("#pragma QVX name p\n#pragma QVX import q\n");
    // q is the only module that imports x directly. A walk from q that takes r first goes on to p
    // and returns to q before x has been seen, so p and r must not be settled as unreachable at
    // that point.
    t.add("#pragma QVX name q\n#pragma QVX import r\n#pragma QVX import x\n");
    t.add("#pragma QVX name r\n#pragma QVX import p\n");
    t.add("#pragma QVX name s\n#pragma QVX import p\n");
    t.add("#pragma QVX name t\n#pragma QVX import r\n");
    t.add("#pragma QVX name u\n#pragma QVX import s\n");
    std::vector<std::string> order{"p", "q", "r", "s", "t", "u"};
    std::set<std::string> expected{"p", "q", "r", "s", "t", "u"};
    do {
        EXPECT_EQ(reachable_names(t.map, "x", order), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
