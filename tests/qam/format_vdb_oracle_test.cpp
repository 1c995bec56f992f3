// VDB files exchanged with the OpenVDB library's Python module (Debian's python3-openvdb, a test-only
// oracle): files written here are read there, and files written there are read here.
#include "qam/vdb_fixture.h"

namespace {

using namespace qam_vdb_test;

class Vdb_Oracle : public Vdb_Test {
protected:
    void SetUp() override {
        Vdb_Test::SetUp();
        VDB_REQUIRE_ORACLE();
    }
};

TEST_F(Vdb_Oracle, AFileWithoutGridsIsEmptyForTheLibraryAndTheLibrarysEmptyFileReadsHere) {
    qam_vdb_test::Producer_Volume p;
    bool ok = false;
    std::vector<u8> ours = write_host(&p.volume, &ok, "ours.vdb");
    ASSERT_TRUE(ok);
    auto r = run_oracle(tmp, "grids, meta = vdb.readAll(sys.argv[0].replace('oracle.py', 'ours.vdb'))\n"
                             "print(len(grids), len(meta))\n"
                             "vdb.write(sys.argv[0].replace('oracle.py', 'theirs.vdb'), grids=[])\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0 0\n");

    std::string theirs = qio_test::read_host_file(host("theirs.vdb"));
    ASSERT_EQ(theirs.size(), 65u);
    EXPECT_EQ(theirs[20], 1);  // the library writes grid offsets
    qio_test::captured_logs().clear();
    qam::Volume* v = read_host(qio_test::as_bytes(theirs), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(v->grid_count, 0u);
    EXPECT_TRUE(logged(core::Info, "Library version: 10.0"));
    qam::volume_free_untyped(nullptr, v);
}

}  // namespace
