// The "VDB" rows inside the asset system: a producer's volume written by a write request that shares
// it, the file read back by content, a read volume written again, a malformed file. Whatever is not
// released shows in the sanitizer build's leak check.
#include "qam/vdb_fixture.h"
#include "qam/vdb_grids.h"
#include "qts/helpers.h"
#include "qts/qts.h"

namespace {

using namespace qam_vdb_test;
using qam::Status;

class Vdb_Rows : public Vdb_Test {
protected:
    qts::Context tasks;
    qam::Context* am = nullptr;

    void SetUp() override {
        Vdb_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        std::vector<qam::Reader> readers(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        std::vector<qam::Writer> writers(qam::image_writer_rows().begin(), qam::image_writer_rows().end());
        readers.push_back(qam::vdb_reader_rows()[0]);
        writers.push_back(qam::vdb_writer_rows()[0]);
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, readers, writers));
    }

    void TearDown() override {
        qam::fini(am);
        delete am;
        qts::fini(tasks);
        Vdb_Test::TearDown();
    }

    Status finish(qam::Resource* r) {
        EXPECT_NE(r, nullptr);
        if (!r) return Status::PENDING;
        qam::resource_wait(r);
        return qam::resource_status(r);
    }
};

TEST_F(Vdb_Rows, WriteShareReadByContentAndWriteAReadVolumeAgain) {
    Producer_Volume p;
    qam::Grid* g = qam::grid_init("density", qam::Grid_Value_Type::FLOAT, 0, nullptr);
    ASSERT_TRUE(qam::volume_append_grid(&p.volume, g));
    qam::Leaf_Node* leaf = qam::leaf_new(qam::node_find_child(g, qam::grid_find_node(g, 0, 0, 0), 3), 7, g);
    leaf->value_mask[0] = 1;
    f32 one = 1;
    std::memcpy(leaf->data, &one, 4);
    i64 at[3];
    qam::leaf_coordinate(0, 3, 7, at);
    qam::leaf_update_bbox(leaf, g, at[0], at[1], at[2]);

    // Without bit 0 there is nothing to write; with it the request shares the producer's volume.
    qam::Resource* refused = qam::write_file(am, host("none.vdb"), "VDB", &p.volume, 0);
    EXPECT_EQ(finish(refused), Status::UNSUPPORTED);
    qam::dispose(refused);
    qam::Resource* w = qam::write_file(am, host("a.vdb"), "VDB", &p.volume, 1);
    ASSERT_EQ(finish(w), Status::COMPLETED);
    qam::dispose(w);
    EXPECT_FALSE(p.volume.owned);
    EXPECT_EQ(p.volume.grid_count, 1u);

    qam::Resource* r = qam::read_file(am, host("a.vdb"), "", 0);
    ASSERT_EQ(finish(r), Status::COMPLETED) << log_text();
    auto* v = static_cast<qam::Volume*>(qam::resource_wait(r));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->owned);
    ASSERT_EQ(v->grid_count, 1u);
    expect_same_grid(flatten(v->grids[0]), flatten(g), "through the asset system");

    // The asset's volume written again: the request shares it and leaves it owned by the asset, whose
    // free releases it when the read is disposed.
    qam::Resource* again = qam::write_file(am, host("b.vdb"), "VDB", v, 1);
    ASSERT_EQ(finish(again), Status::COMPLETED);
    qam::dispose(again);
    EXPECT_TRUE(v->owned);
    qam::dispose(r);

    std::string a = qio_test::read_host_file(host("a.vdb")), b = qio_test::read_host_file(host("b.vdb"));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.substr(57), b.substr(57));
}

TEST_F(Vdb_Rows, AMalformedFileEndsTheRequestAsMalformed) {
    Bytes file = vdb_header(223);
    file.put<u32>(0).put<u32>(0);
    qio_test::write_host_file(host("bad.vdb"), qio_test::as_string(file.v));
    qam::Resource* r = qam::read_file(am, host("bad.vdb"), "", 0);
    EXPECT_EQ(finish(r), Status::MALFORMED);
    qam::dispose(r);
    EXPECT_TRUE(logged(core::Error, "Unsupported file version 223"));
}

}  // namespace
