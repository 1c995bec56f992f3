// The path tree and the lexical path helpers.
#include <algorithm>

#include "qio_fixture.h"

namespace {

using namespace qio_test;

std::vector<std::string> children(qio::Path_Node* node) {
    std::vector<std::string> out;
    for (qio::Path_Node* c = node->first_child; c; c = c->next_sibling) out.push_back(c->path);
    return out;
}

TEST(Qio_Path_Tree, AddingCreatesMissingFoldersAndKeepsExistingNodes) {
    qio::Path_Tree tree = qio::path_tree_init();
    qio::Path_Node* c = qio::path_tree_add(&tree, "a/b/c", false);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->is_directory);
    qio::Path_Node* a = qio::path_tree_lookup(&tree, "a");
    qio::Path_Node* b = qio::path_tree_lookup(&tree, "a/b");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->is_directory);
    EXPECT_TRUE(b->is_directory);
    EXPECT_EQ(children(b), (std::vector<std::string>{"a/b/c"}));
    EXPECT_EQ(children(tree.root), (std::vector<std::string>{"a"}));

    // The same path again: the same node, kind unchanged.
    EXPECT_EQ(qio::path_tree_add(&tree, "a/b/c", true), c);
    EXPECT_FALSE(c->is_directory);

    // Children come newest first.
    qio::path_tree_add(&tree, "a/b/d", false);
    EXPECT_EQ(children(b), (std::vector<std::string>{"a/b/d", "a/b/c"}));

    // "" and "." are the root; "/" is an ordinary path; "/x" hangs under the root.
    EXPECT_EQ(qio::path_tree_lookup(&tree, ""), tree.root);
    EXPECT_EQ(qio::path_tree_lookup(&tree, "."), tree.root);
    EXPECT_EQ(qio::path_tree_lookup(&tree, "/"), nullptr);
    qio::path_tree_add(&tree, "/x", false);
    EXPECT_EQ(children(tree.root), (std::vector<std::string>{"/x", "a"}));
    qio::path_tree_fini(&tree);
    EXPECT_EQ(tree.root, nullptr);
}

TEST(Qio_Path_Tree, RemovingRebuildsTheTable) {
    qio::Path_Tree tree = qio::path_tree_init();
    qio::path_tree_add(&tree, "d/f1", false);
    qio::path_tree_add(&tree, "d/f2", false);
    qio::path_tree_add(&tree, "e", false);

    EXPECT_TRUE(qio::path_tree_remove(&tree, "d/f1"));
    EXPECT_EQ(qio::path_tree_lookup(&tree, "d/f1"), nullptr);
    ASSERT_NE(qio::path_tree_lookup(&tree, "d/f2"), nullptr);
    EXPECT_EQ(children(qio::path_tree_lookup(&tree, "d")), (std::vector<std::string>{"d/f2"}));

    // A path that is not there: rebuilt, true, nothing lost.
    EXPECT_TRUE(qio::path_tree_remove(&tree, "nope"));
    EXPECT_NE(qio::path_tree_lookup(&tree, "e"), nullptr);

    // A folder with children comes back, recreated as a folder by them.
    EXPECT_TRUE(qio::path_tree_remove(&tree, "d"));
    qio::Path_Node* d = qio::path_tree_lookup(&tree, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_directory);
    qio::path_tree_fini(&tree);
}

TEST(Qio_Path_Tree, HashIsFnv1AndFoundNodesMoveToTheFrontOfTheirChain) {
    // FNV-1 (multiply, then XOR) of "a".
    EXPECT_EQ(qio::path_tree_hash("a"), (14695981039346656037ull * 1099511628211ull) ^ 'a');
    EXPECT_EQ(qio::path_tree_hash(""), 14695981039346656037ull);

    // Find two paths in one bucket.
    std::vector<std::string> same;
    u64 bucket = qio::path_tree_hash("p0") & 63;
    same.push_back("p0");
    for (int i = 1; same.size() < 2; i++) {
        std::string p = "p" + std::to_string(i);
        if ((qio::path_tree_hash(p) & 63) == bucket) same.push_back(p);
    }
    qio::Path_Tree tree = qio::path_tree_init();
    qio::path_tree_add(&tree, same[0], false);
    qio::path_tree_add(&tree, same[1], false);
    EXPECT_EQ(tree.buckets[bucket]->path, same[1]);
    qio::Path_Node* found = qio::path_tree_lookup(&tree, same[0]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(tree.buckets[bucket], found);
    EXPECT_EQ(found->hash_next->path, same[1]);
    qio::path_tree_fini(&tree);
}

TEST(Qio_Path_Helpers, ForwardSlashes) {
    core::Allocator heap = core::heap_allocator();
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"a\\b/c\\d", "a/b/c/d"}, {"plain/path", "plain/path"}, {"", ""}, {"\\\\", "//"}}) {
        std::string_view converted = qio::path_to_forward_slashes(in, heap);
        EXPECT_EQ(converted, out);
        EXPECT_EQ(converted.data()[converted.size()], '\0');
        core::mem_free(const_cast<char*>(converted.data()), heap);
    }
}

TEST(Qio_Path_Helpers, LexicalCleaning) {
    const std::pair<const char*, const char*> cases[] = {
        {"a//b/./c/../d/", "a/b/d"}, {"/../x", "/x"},   {"../x", "../x"},  {"", "."},
        {"/", "/"},                  {"///", "/"},      {"a/..", "."},     {"a/../..", ".."},
        {"./a/", "a"},               {"A\\b/../C", "C"}, {"../../a/..", "../.."},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(qio::zip_normalize_path(in), out) << in;
        EXPECT_EQ(qio::mem_fs_normalize_path(in), out) << in;
    }
    core::free_all_temp();
}

using Qio_Path_Names = Qio_Test;

TEST_F(Qio_Path_Names, BaseAndAbsoluteNames) {
    must_mount("home", &qio::path_operations, qio::Mount_Request::from_string(0, tmp));
    const std::pair<const char*, const char*> cases[] = {
        {"home://logs/x.log", "home://x.log"}, {"/tmp/a/", "a"},   {"", "."},
        {"///", "/"},                          {"mem://", "mem://."}, {"nothing://a/b", "b"},
        {"home:\\\\logs\\y.log", "home://y.log"}, {"rel/name", "name"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(qio::path_basename(in), out) << in;

    write_host_file(host("file"), "x");
    ASSERT_EQ(symlink(host("file").c_str(), host("link").c_str()), 0);
    std::string canonical = std::filesystem::canonical(host("file")).string();
    EXPECT_EQ(qio::path_absname("home://link").value, canonical);
    EXPECT_EQ(qio::path_absname(host("link")).value, canonical);
    EXPECT_FALSE(qio::path_absname("home://missing").ok);
    EXPECT_FALSE(qio::path_absname("nothing://x").ok);
}

}  // namespace
