// The start-up's time line, and the shutdown's report of assets still held, sent line by line to the
// procedure the application installs instead of standard output.
#include "qam_fixture.h"

namespace qam_test {
namespace {

std::vector<std::string>& reported() {
    static std::vector<std::string> lines;
    return lines;
}

void record_line(std::string_view line) { reported().push_back(std::string(line)); }

TEST_F(Qam_Test, TheLeakReportGoesLineByLineToTheInstalledProcedure) {
    std::string a = write_host("held_a.txt", "TXT:held a");
    qam::Resource* ra = qam::read_file(am, a, "", 0);
    ASSERT_EQ(finish(ra), qam::Status::COMPLETED);
    qam::Asset* asset = asset_of(ra);

    reported().clear();
    am->report_line = record_line;
    testing::internal::CaptureStdout();
    qam::fini(am);
    finalized = true;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(reported().size(), 2u);
    EXPECT_EQ(reported()[0], "Leaked 1 assets");
    EXPECT_EQ(reported()[1], fmt::format("  {:016x}{:016x} (has 1 references) {}", static_cast<u64>(asset->hash >> 64),
                                         static_cast<u64>(asset->hash), a));

    // Shutdown leaves the asset allocated; the test gives it back.
    asset->free(am, asset->data);
    delete asset;
    delete priv(ra);
}

TEST_F(Qam_Test, TheStartUpTimeIsADebugLine) {
    int lines = 0;
    for (const auto& line : qio_test::captured_logs()) {
        if (!line.text.starts_with("Initialized QAM in ")) continue;
        lines++;
        EXPECT_EQ(line.level, core::Debug);
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(Qam_Test, NothingHeldReportsNothing) {
    reported().clear();
    am->report_line = record_line;
    testing::internal::CaptureStdout();
    qam::fini(am);
    finalized = true;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(reported().empty());
}

}  // namespace
}  // namespace qam_test
