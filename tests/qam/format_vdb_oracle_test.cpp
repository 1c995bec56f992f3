// VDB files exchanged with the OpenVDB library's Python module (Debian's python3-openvdb, a test-only
// oracle): files written here are read there, and files written there are read here.
#include "qam/vdb_fixture.h"
#include "qam/vdb_grids.h"

namespace {

using namespace qam_vdb_test;

// Shared fixture for the tests that need the Python library. The check sits in SetUp, so it runs
// ahead of each test body and the bodies can call run_oracle without testing for the library
// themselves.
class Vdb_Oracle : public Vdb_Test {
protected:
    void SetUp() override {
        Vdb_Test::SetUp();
        VDB_REQUIRE_ORACLE();
    }
};

// Covers the smallest file in both directions. One script run reads ours.vdb and then writes
// theirs.vdb, so the second half of the test depends on the script having succeeded.
TEST_F(Vdb_Oracle, AFileWithoutGridsIsEmptyForTheLibraryAndTheLibrarysEmptyFileReadsHere) {
    qam_vdb_test::Producer_Volume p;
    bool ok = false;
    // The name matters as well as the returned bytes: the script opens ours.vdb beside itself,
    // deriving the path by replacing oracle.py in sys.argv[0].
    std::vector<u8> ours = write_host(&p.volume, &ok, "ours.vdb");
    ASSERT_TRUE(ok) << log_text();
    auto r = run_oracle(tmp, "grids, meta = vdb.readAll(sys.argv[0].replace('oracle.py', 'ours.vdb'))\n"
                             "print(len(grids), len(meta))\n"
                             "vdb.write(sys.argv[0].replace('oracle.py', 'theirs.vdb'), grids=[])\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // An exact match on the whole output: no grids, no file-level metadata, and nothing else
    // printed.
    EXPECT_EQ(r.output, "0 0\n");

    std::string theirs = qio_test::read_host_file(host("theirs.vdb"));
    // Fatal on purpose, since the next check indexes byte 20 and a shorter file would be read out
    // of bounds.
    ASSERT_EQ(theirs.size(), 65u);
    EXPECT_EQ(theirs[20], 1);  // the library writes grid offsets
    // Drops messages left by the earlier write, so the version line expected below can only come
    // from this read.
    qio_test::captured_logs().clear();
    qam::Volume* v = read_host(qio_test::as_bytes(theirs), &ok);
    ASSERT_TRUE(ok) << log_text();
    EXPECT_EQ(v->grid_count, 0u);
    EXPECT_TRUE(logged(core::Info, "Library version: 10.0"));
    qam::volume_free_untyped(nullptr, v);
}

// Grids of the library's own making: a fog volume with scattered voxels and an active leaf-sized
// tile, half-precision floats, full and half vectors, and the four kinds of transform.
const char* MAKE_SCRIPT = R"(
folder = sys.argv[0].rsplit('/', 1)[0]
d = vdb.FloatGrid(); d.name = 'density'; d.gridClass = vdb.GridClass.FOG_VOLUME
d.transform = vdb.createLinearTransform(0.5)
a = d.getAccessor()
for i, p in enumerate([(0,0,0),(1,2,3),(100,200,300),(4095,4096,17),(5000,10,8191)]):
    a.setValueOn(p, 0.25*(i+1))
d.fill((8,16,24),(15,23,31),0.75,True)
h = vdb.FloatGrid(); h.name = 'half'; h.saveFloatAsHalf = True
h.transform = vdb.createLinearTransform([[0.5,0,0,0],[0,2,0,0],[0,0,1,0],[1,2,3,1]])
ha = h.getAccessor()
for i in range(20): ha.setValueOn((i*3, i*5, i*7), 1.0/(i+1))
v = vdb.Vec3SGrid(); v.name = 'vel'
v.transform = vdb.createLinearTransform([[0,1,0,0],[-1,0,0,0],[0,0,2,0],[5,6,7,1]])
va = v.getAccessor()
for i in range(10): va.setValueOn((i, 2*i, 3*i), (i, -i, 0.5*i))
vh = vdb.Vec3SGrid(); vh.name = 'vhalf'; vh.saveFloatAsHalf = True
vh.transform = vdb.createLinearTransform([[0.25,0,0,0],[0,0.25,0,0],[0,0,0.25,0],[1,1,1,1]])
vh.getAccessor().setValueOn((9,9,9), (1.5,2.5,3.5))
u = vdb.FloatGrid(); u.name = 'scaled'
u.transform = vdb.createLinearTransform(0.125)
u.transform.translate((0.5, 0.5, 0.5))
u.fill((0,0,0),(7,7,7),2.0,True)
u.getAccessor().setValueOn((20,0,0), -1.0)
vdb.write(folder + '/theirs.vdb', grids=[d, h, v, vh, u])
dump(vdb.readAll(folder + '/theirs.vdb')[0])
)";

TEST_F(Vdb_Oracle, TheLibrarysGridsReadHereWithEveryActiveValue) {
    // DUMP_SCRIPT must come first because MAKE_SCRIPT calls dump without defining it. The dump is
    // taken from the file read back, not from the grids in memory, so expected half-precision
    // values are already rounded: 1/3 is stored as about 0.33325.
    auto r = run_oracle(tmp, std::string(DUMP_SCRIPT) + MAKE_SCRIPT);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<Flat_Grid> expected = parse_dump(r.output);
    ASSERT_EQ(expected.size(), 5u) << r.output;
    ASSERT_NE(find_grid(expected, "density"), nullptr);
    // Five scattered voxels plus the filled box, whose bounds are inclusive: 8..15, 16..23 and
    // 24..31 give 8 * 8 * 8 = 512. None of the five points lies in the box, so nothing is counted
    // twice.
    EXPECT_EQ(find_grid(expected, "density")->voxels.size(), 5u + 512u);

    std::string bytes = qio_test::read_host_file(host("theirs.vdb"));
    bool ok = false;
    qam::Volume* v = read_host(qio_test::as_bytes(bytes), &ok);
    ASSERT_TRUE(ok) << log_text();
    ASSERT_EQ(v->grid_count, expected.size());
    for (usize i = 0; i < v->grid_count; i++) {
        EXPECT_EQ(v->grids[i]->class_, qam::Grid_Class::UNKNOWN);  // metadata is skipped
        Flat_Grid ours = flatten(v->grids[i]);
        // Matched by name, so this test does not depend on the order in which either side lists
        // the grids.
        const Flat_Grid* theirs = find_grid(expected, ours.name);
        ASSERT_NE(theirs, nullptr) << ours.name;
        expect_same_grid(ours, *theirs, "library file");
    }
    qam::volume_free_untyped(nullptr, v);
}

TEST_F(Vdb_Oracle, GridsWrittenHereReadInTheLibraryAndBackHere) {
    auto r = run_oracle(tmp, std::string(DUMP_SCRIPT) + MAKE_SCRIPT);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string bytes = qio_test::read_host_file(host("theirs.vdb"));
    bool ok = false;
    qam::Volume* v = read_host(qio_test::as_bytes(bytes), &ok);
    ASSERT_TRUE(ok) << log_text();
    // Reading skips metadata, so these fields are set by hand to give the writer something to
    // emit. 0.5 is exact in a float, so Python prints it back without rounding digits.
    v->timestep = 3;
    v->simulation_time = 0.5f;
    // The script looks up metadata on the grid named density, so the expected lines hold only
    // while that grid is at index 0.
    v->grids[0]->class_ = qam::Grid_Class::FOG_VOLUME;
    v->grids[0]->original_texture_resolution[0] = 64;
    std::vector<u8> ours = write_host(v, &ok, "ours.vdb");
    ASSERT_TRUE(ok) << log_text();

    auto back = run_oracle(tmp, std::string(DUMP_SCRIPT) + R"(
grids, meta = vdb.readAll(sys.argv[0].replace('oracle.py', 'ours.vdb'))
print('filemeta', len(meta))
g = [x for x in grids if x.name == 'density'][0]
for k in sorted(g.metadata.keys()):
    print('meta', k, repr(g[k]))
dump(grids)
)");
    ASSERT_EQ(back.status, 0) << back.output;
    std::vector<Flat_Grid> theirs = parse_dump(back.output);
    ASSERT_EQ(theirs.size(), v->grid_count) << back.output;
    for (usize i = 0; i < v->grid_count; i++) {
        Flat_Grid ours = flatten(v->grids[i]);
        const Flat_Grid* back_there = find_grid(theirs, ours.name);
        ASSERT_NE(back_there, nullptr) << ours.name;
        expect_same_grid(ours, *back_there, "written here");
    }
    // The box maximum is taken per axis, so it need not be a voxel: 5000 and 8191 come from
    // (5000,10,8191), 4096 from (4095,4096,17). The count is again 5 + 512. Timestep and
    // simulation time are expected on the grid, while file-level metadata stays empty.
    for (const char* line : {"filemeta 0", "meta class 'fog volume'", "meta creator 'Tollwick'",
                             "meta file_compression 'none'", "meta is_saved_as_half_float False", "meta name 'density'",
                             "meta original_texture_resolution (64, 0, 0)", "meta timestep 3",
                             "meta simulation_time 0.5", "meta tollwick_version '1.0.1'", "meta file_voxel_count 517",
                             "meta file_bbox_min (0, 0, 0)", "meta file_bbox_max (5000, 4096, 8191)"}) {
        // The added newline makes the value end there, so "meta timestep 3" does not match a
        // printed 30.
        EXPECT_NE(back.output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << back.output;
    }

    // And read back here: the same grids.
    qam::Volume* again = read_host(ours, &ok);
    ASSERT_TRUE(ok) << log_text();
    ASSERT_EQ(again->grid_count, v->grid_count);
    // Paired by index, unlike the lookups by name above, so grid order must also survive the round
    // trip.
    for (usize i = 0; i < v->grid_count; i++) expect_same_grid(flatten(again->grids[i]), flatten(v->grids[i]), "read again");
    qam::volume_free_untyped(nullptr, again);
    qam::volume_free_untyped(nullptr, v);
}

}  // namespace
