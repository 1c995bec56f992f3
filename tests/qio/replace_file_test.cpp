// Replacing a file through a temporary file beside it.
#include "qio/replace_file.h"

#include "qio_fixture.h"

namespace {

using namespace qio_test;

class Replace_File : public Qio_Test {};

TEST_F(Replace_File, Replaces_Host_Files_And_Leaves_No_Temporary_File) {
    const std::string path = tmp + "/config.ini";
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("first\n")));
    EXPECT_EQ(read_host_file(path), "first\n");
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("second, longer\n")));
    EXPECT_EQ(read_host_file(path), "second, longer\n");
    EXPECT_TRUE(qio::replace_entire_file("sys://" + path, as_bytes("")));
    EXPECT_EQ(read_host_file(path), "");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(Replace_File, The_Old_File_Stays_When_The_Temporary_File_Cannot_Be_Written) {
    const std::string path = tmp + "/config.ini";
    write_host_file(path, "old\n");
    std::filesystem::create_directory(path + ".tmp");  // blocks the temporary file
    EXPECT_FALSE(qio::replace_entire_file("sys://" + path, as_bytes("new\n")));
    EXPECT_EQ(read_host_file(path), "old\n");

    EXPECT_FALSE(qio::replace_entire_file("sys://" + tmp + "/missing/config.ini", as_bytes("x")));
    EXPECT_FALSE(qio::replace_entire_file("nomount://config.ini", as_bytes("x")));
}

TEST_F(Replace_File, A_Failed_Write_Reports_False) {
    Fake_Disk disk;
    disk.write_budget = 3;
    mount_fake(&disk);
    EXPECT_FALSE(qio::replace_entire_file("fake://config.ini", as_bytes("more than three")));
    EXPECT_EQ(disk.open_count, 0);
}

TEST_F(Replace_File, Drivers_That_Do_Not_Rename_Over_A_File) {
    ASSERT_TRUE(qio::write_entire_file("mem://config.ini", as_bytes("old")));
    EXPECT_TRUE(qio::replace_entire_file("mem://config.ini", as_bytes("new bytes")));
    auto [bytes, ok] = qio::read_entire_file("mem://config.ini", core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "new bytes");
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_FALSE(qio::read_entire_file("mem://config.ini.tmp", core::heap_allocator()).ok);
}

}  // namespace
