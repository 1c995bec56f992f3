// FGA vector-field text: the grammar of its lines, the resolution rules and the vectors.
#include <fstream>

#include "qam/format_fixture.h"
#include "support/allocation_peak.h"

namespace {

using namespace qam_format_test;

class Fga_Test : public Format_Test {
protected:
    qam::FGA_Volume* read(std::string_view text) {
        qam::Read_Result r = read_bytes(qam::fga_read, as_bytes(text), 0, "field.fga");
        EXPECT_EQ(r.ok, r.data != nullptr);
        return static_cast<qam::FGA_Volume*>(r.data);
    }
    static std::vector<f32> vectors(const qam::FGA_Volume* v) { return std::vector<f32>(v->vectors.begin(), v->vectors.end()); }
};

constexpr std::string_view EXAMPLE = "2, 1, 1,\n0, 0, 0,\n1, 1, 1,\n0.5, 0, 0,\n0, 0.5, 0,\n";

TEST_F(Fga_Test, TheExampleGivesItsGridAndVectors) {
    for (std::string_view text : {EXAMPLE, std::string_view("2, 1, 1,\r\n0, 0, 0,\r\n\r\n1, 1, 1,\r\n0.5, 0, 0,\r\n0, 0.5, 0,\r\n"),
                                  std::string_view("\n\n 2 ,1,1 \n0,0,0\n\n1,1,1,\n0.5,0,0,\n\n0,0.5,0")}) {
        qam::FGA_Volume* v = read(text);
        ASSERT_NE(v, nullptr) << text;
        EXPECT_EQ(v->resolution[0], 2);
        EXPECT_EQ(v->resolution[1], 1);
        EXPECT_EQ(v->resolution[2], 1);
        EXPECT_EQ(std::vector<f32>(v->bounds_min, v->bounds_min + 3), (std::vector<f32>{0, 0, 0}));
        EXPECT_EQ(std::vector<f32>(v->bounds_max, v->bounds_max + 3), (std::vector<f32>{1, 1, 1}));
        EXPECT_EQ(vectors(v), (std::vector<f32>{0.5f, 0, 0, 1, 0, 0.5f, 0, 1}));
        qam::fga_free(v);
    }
}

TEST_F(Fga_Test, CellsNotGivenStayZeroAndAnEmptyTextGivesAnEmptyVolume) {
    qam::FGA_Volume* v = read("1, 2, 2,\n-1, -2, -3,\n1e1, 2.5E+1, +3,\n1, 2, 3,\n");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bounds_min[2], -3.0f);
    EXPECT_EQ(v->bounds_max[1], 25.0f);
    EXPECT_EQ(v->bounds_max[2], 3.0f);
    EXPECT_EQ(vectors(v), (std::vector<f32>{1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    qam::fga_free(v);

    for (std::string_view empty : {"", "\n\n", "\r\n"}) {
        v = read(empty);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->resolution[0], 0);
        EXPECT_TRUE(v->vectors.empty());
        qam::fga_free(v);
    }
}

TEST_F(Fga_Test, MalformedTextsAreRefused) {
    const std::vector<std::string> cases = {
        // One vector too many (appended: GCC 12 at -O2 warns falsely about the result of + moved here,
        // -Warray-bounds inside char_traits.h).
        std::string(EXAMPLE).append("1, 1, 1,\n"),
        "2.5, 1, 1,\n0, 0, 0,\n1, 1, 1,\n",            // a resolution that is not whole
        "2, 0, 1,\n0, 0, 0,\n1, 1, 1,\n",              // a resolution of 0
        "2, -1, -1,\n0, 0, 0,\n1, 1, 1,\n",            // negative cell counts (product 2)
        "nan, 1, 1,\n",                                // not a number
        "inf, 1, 1,\n",                                // no end
        "1e7, 1e7, 1e7,\n0, 0, 0,\n1, 1, 1,\n",        // a product beyond 64 bits
        "1e19, 1, 1,\n",                               // a count beyond 64 bits
        "2, 1,\n",                                     // two fields
        "2, 1, 1, 4\n",                                // four fields, the fourth not empty
        "2, 1, 1\n0, 0, 0\n1, 1, x\n",                 // not a number
        "2, 1, 1\n0, 0, 0\n1, 1, 1 1\n",               // a field with two numbers
        "2, 1, 1\n0, , 0\n",                           // an empty number
        "0x10, 1, 1\n",                                // hexadecimal
    };
    for (const std::string& text : cases) {
        qam::FGA_Volume* v = read(text);
        EXPECT_EQ(v, nullptr) << text;
        qam::fga_free(v);
    }
    // A fourth field that is empty, and fields after it, are allowed.
    qam::FGA_Volume* v = read("1, 1, 1, , ignored\n0, 0, 0,\n1, 1, 1,\n");
    ASSERT_NE(v, nullptr);
    qam::fga_free(v);
}

TEST_F(Fga_Test, TheFreeProcedureOfTheRowReleasesTheVolume) {
    qam::Read_Result r = read_bytes(qam::fga_read, as_bytes(EXAMPLE));
    ASSERT_TRUE(r.ok);
    qam::fga_free_untyped(nullptr, r.data);  // the leak checker sees what is left
    qam::fga_free(nullptr);
}

// Cells the file does not give are zeros, so the first line alone sized the vectors: a fuzzed text of 90
// bytes declared 2 x 8888888888888882 x 2 cells (5.7e17 bytes, which the sanitizer's allocator refuses by
// stopping the program). A grid of more than FGA_MAX_CELLS is refused before anything is allocated.
TEST_F(Fga_Test, GridsOfMoreCellsThanTheLimitAreRefusedBeforeTheirVectorsAreMade) {
    std::ifstream in(std::string(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed/fga_cells_beyond_memory.fga"),
                     std::ios::binary);
    const std::string fuzzed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(fuzzed.empty());
    ASSERT_EQ(qam::FGA_MAX_CELLS, 4096 * 4096);
    for (const std::string& text : {fuzzed, std::string("4096, 4097, 1,\n0, 0, 0,\n1, 1, 1,\n0.5, 0, 0,\n")}) {
        u64 peak = 0;
        qam::FGA_Volume* v = nullptr;
        {
            test_support::Allocation_Peak measure;
            v = read(text);
            peak = measure.peak();
        }
        EXPECT_EQ(v, nullptr);
        qam::fga_free(v);
        if (test_support::Allocation_Peak::available()) { EXPECT_LT(peak, u64{4} << 20); }
    }
}

}  // namespace
