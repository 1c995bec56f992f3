// A whole small archive written with the tree writer and kept as a fixture (tests/qam/data/
// abc_small_tree.abc) for the reader's round trip. Set RELVYN_UPDATE_FIXTURES=1 to rewrite it
// after a deliberate change of the writer; otherwise the bytes written must equal it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "abc_fixture.h"
#include "abc_small_tree.h"
#include "qam/abc/abc.h"

namespace {

using namespace abc_test;

using Abc_Archive = Abc_Test;

TEST_F(Abc_Archive, SmallTreeIsWrittenAsTheKeptFixture) {
    Output_Object root = small_tree();
    ASSERT_TRUE(write_archive(&writer, root));
    std::vector<u8> bytes = written();

    // The container: header, root group, versions, metadata, time samplings, indexed metadata.
    Walker walk{bytes};
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "Ogawa");
    EXPECT_EQ(walk.u64_at(8), 16u);
    std::vector<u64> top = walk.group(16);
    ASSERT_EQ(top.size(), 6u);
    for (int i : {0, 1, 3, 4, 5}) EXPECT_TRUE(top[i] & OGAWA_DATA_BIT) << i;
    EXPECT_FALSE(top[2] & OGAWA_DATA_BIT);
    EXPECT_EQ(walk.data(top[0]), (std::vector<u8>{0, 0, 0, 0}));
    EXPECT_EQ(walk.data(top[1]), (std::vector<u8>{0xDC, 0x29, 0, 0}));
    std::vector<u8> meta = walk.data(top[3]);
    EXPECT_EQ(std::string(meta.begin(), meta.end()), ARCHIVE_METADATA);
    EXPECT_EQ(walk.data(top[4]).size(), 24u);
    EXPECT_EQ(top[5], OGAWA_EMPTY_DATA);

    // The tree reads back as written, every group and block aligned and every digest right.
    Read_Object read = walk.object(top[2]);
    expect_same(root, read);
    ASSERT_EQ(read.children.size(), 2u);
    const Read_Property& geom = read.children[0].properties.at(0);
    EXPECT_EQ(geom.children.at(5).children.at(2).name, ".inner");
    EXPECT_EQ(geom.children.at(1).dims, (std::vector<std::vector<u64>>{{3}, {0}, {1}}));

    const char* update = std::getenv("RELVYN_UPDATE_FIXTURES");
    if (update && std::string(update) == "1") {
        std::ofstream out(SMALL_TREE_FIXTURE, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << SMALL_TREE_FIXTURE;
    }
    std::ifstream in(SMALL_TREE_FIXTURE, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing fixture " << SMALL_TREE_FIXTURE;
    std::vector<u8> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, kept) << "the writer's bytes changed; rewrite the fixture with RELVYN_UPDATE_FIXTURES=1 "
                              "only when the change is meant";
}

}  // namespace
