// The network cache on its own: keys and entry names, the Cache-Control rule, HTTP dates, and the
// ".metadata" entry as it is written and read back (well-formed, of another version, cut short).
#include "net_fixture.h"

namespace {

using namespace qio_test;
using qio::Cache_Control_Flag;
using qio::File_Flag;
using qio::u128;

// The key is four 32-bit lanes, each starting at 5381 (0x1505) and taking lane * 33 + byte. Byte i
// goes to lane i % 4. For "a" in lane 0: 5381 * 33 + 97 = 177670 = 0x2b606. "abc" has no fourth
// byte, so lane 3 keeps its start value.
TEST(Net_Cache_Key, LanesHashEveryFourthByte) {
    u128 abc = qio::net_cache_key("abc");
    EXPECT_EQ(static_cast<u32>(abc), 0x2b606u);
    EXPECT_EQ(static_cast<u32>(abc >> 32), 0x2b607u);
    EXPECT_EQ(static_cast<u32>(abc >> 64), 0x2b608u);
    EXPECT_EQ(static_cast<u32>(abc >> 96), 0x1505u);
    // The name is the whole 128-bit number in hex, highest lane first, without leading zeros. Lane
    // 3 therefore shows as "1505", while the lower lanes keep their eight digits.
    EXPECT_EQ(qio::net_cache_entry_name(abc), "15050002b6080002b6070002b606");
    u128 empty = qio::net_cache_key("");
    for (int lane = 0; lane < 4; lane++) EXPECT_EQ(static_cast<u32>(empty >> (32 * lane)), 0x1505u);
    EXPECT_EQ(qio::net_cache_entry_name(empty), "1505000015050000150500001505");
    // Letter case and every byte count; the lanes wrap at 32 bits.
    EXPECT_NE(qio::net_cache_key("example.org/A"), qio::net_cache_key("example.org/a"));
    // 4000 bytes give each lane 1000 steps. The byte 0xff must count as 255; taken as a signed
    // char it would subtract 1 instead.
    std::string long_path(4000, '\xff');
    u128 wrapped = qio::net_cache_key(long_path);
    u32 lane = 5381;
    for (int i = 0; i < 1000; i++) lane = lane * 33u + 0xffu;
    EXPECT_EQ(static_cast<u32>(wrapped), lane);
    EXPECT_EQ(static_cast<u32>(wrapped >> 96), lane);
}

// An age of -1 stands for an answer without a usable Age. Otherwise the age is taken off max-age,
// stopping at 0: 3600 - 100 = 3500, but 60 - 100 gives 0 and does not wrap to a huge lifetime.
TEST(Net_Cache_Control, DirectivesAndLifetimes) {
    constexpr u32 NONE = 0;
    // Rules behind the rows: the last max-age that parses wins, so "10, x" keeps 10. Underscores
    // and a plus sign are accepted in numbers, a negative one gives 0, and one too large is held
    // at 0xFFFFFFFF. Unknown directives and empty items are skipped.
    struct Case {
        i64 age;
        const char* value;
        u32 max_age;
        u32 flags;
    } cases[] = {
        {-1, "max-age=3600", 3600, NONE},
        {100, "max-age=3600", 3500, NONE},
        {100, "max-age=60", 0, NONE},  // older than its lifetime when it came in: stale
        {100, "max-age=100", 0, NONE},
        {-1, "max-age=0", 0, NONE},
        {-1, "", 0, NONE},
        {-1, "no-cache, max-age=600", 600, Cache_Control_Flag::NO_CACHE},
        {-1, " no-store", 0, Cache_Control_Flag::NO_STORE},
        {-1, "\xC2\xA0must-revalidate", 0, Cache_Control_Flag::MUST_REVALIDATE},
        {-1, "Max-Age=600", 0, NONE},                                  // names are case-sensitive
        {-1, "max-age=600 , no-cache", 0, Cache_Control_Flag::NO_CACHE},  // "600 " does not parse
        {-1, "max-age=10, max-age=20", 20, NONE},
        {-1, "max-age=10, max-age=x", 10, NONE},
        {-1, "max-age=1_000", 1000, NONE},
        {-1, "max-age=+5", 5, NONE},
        {-1, "max-age=-5", 0, NONE},
        {-1, "max-age", 0, NONE},
        {-1, "max-age=", 0, NONE},
        {-1, "max-age=99999999999", 0xFFFFFFFFu, NONE},
        {-1, "public, private, s-maxage=9, immutable,,", 0, NONE},
        {-1, "no-store,no-cache,must-revalidate", 0,
         Cache_Control_Flag::NO_STORE | Cache_Control_Flag::NO_CACHE | Cache_Control_Flag::MUST_REVALIDATE},
    };
    for (const Case& c : cases) {
        // The record is stamped with the current time inside the call. Bracketing it between two
        // clock readings keeps the test right when a second passes in between.
        i64 before = qio::net_now_seconds();
        qio::Net_Cache_Entry e = qio::parse_cache_control(c.age, c.value);
        EXPECT_EQ(e.max_age, c.max_age) << "'" << c.value << "' age " << c.age;
        EXPECT_EQ(e.flags, c.flags) << "'" << c.value << "'";
        EXPECT_GE(e.time, before);
        EXPECT_LE(e.time, qio::net_now_seconds());
    }
}

// An Age that is negative, empty, not a number or led by a space is ignored, and the full 3600
// stays. "1_0" parses as 10 and leaves 3590.
TEST(Net_Cache_Control, AgeFieldsThatDoNotCount) {
    struct Case {
        const char* age;
        u32 max_age;
    } cases[] = {{"100", 3500}, {"0", 3600}, {"-7", 3600}, {"", 3600}, {"ten", 3600}, {"1_0", 3590}, {" 10", 3600}};
    for (const Case& c : cases) {
        http::Header_Map headers = {{"age", c.age}, {"cache-control", "max-age=3600"}};
        EXPECT_EQ(qio::net_freshness_record(headers).max_age, c.max_age) << "Age '" << c.age << "'";
    }
    // No headers at all give a lifetime of 0 and no flags: such an answer is stale at once.
    EXPECT_EQ(qio::net_freshness_record({}).max_age, 0u);
    EXPECT_EQ(qio::net_freshness_record({}).flags, 0u);
}

TEST(Net_Cache_Control, FreshUntilTheLifetimeHasPassed) {
    // Fields are time, max_age, flags. The record is fresh while now < time + max_age, so 1059 is
    // the last fresh second and 1060 is already stale.
    qio::Net_Cache_Entry e{1000, 60, 0};
    EXPECT_TRUE(qio::net_cache_fresh(e, 1000));
    EXPECT_TRUE(qio::net_cache_fresh(e, 1059));
    EXPECT_FALSE(qio::net_cache_fresh(e, 1060));
    // With a lifetime of 0 a record is stale even in the second it was made.
    EXPECT_FALSE(qio::net_cache_fresh({1000, 0, 0}, 1000));
    // The sum needs 64 bits: 1000 + 0xFFFFFFFF wraps to 999 in 32 bits, and the record would look
    // stale.
    EXPECT_TRUE(qio::net_cache_fresh({1000, 0xFFFFFFFFu, 0}, 1000 + 0xFFFFFFFEll));
}

TEST(Net_Http_Date, ImfFixdateInUtc) {
    EXPECT_EQ(qio::net_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(qio::net_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    // The leap day of a century year: 2000 is divisible by 400 and so has a 29 February.
    EXPECT_EQ(qio::net_http_date(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // This time and the next are one second apart, across midnight UTC; weekday, day and clock
    // must all change together.
    EXPECT_EQ(qio::net_http_date(1704499199), "Fri, 05 Jan 2024 23:59:59 GMT");
    EXPECT_EQ(qio::net_http_date(1704499200), "Sat, 06 Jan 2024 00:00:00 GMT");
}

// ---- The metadata entry ----------------------------------------------------------------------------

std::string le32(u32 v) {
    std::string s(4, '\0');
    // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Building
    // the bytes by hand keeps the expected layout independent of the code under test.
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
std::string le64(u64 v) { return le32(static_cast<u32>(v)) + le32(static_cast<u32>(v >> 32)); }
// One record is 32 bytes: 16 of key with the low half first, 8 of time, 4 of max_age and 4 of
// flags. A negative time is stored as its two's complement.
std::string record_bytes(u128 key, i64 time, u32 max_age, u32 flags) {
    return le64(static_cast<u64>(key)) + le64(static_cast<u64>(key >> 64)) + le64(static_cast<u64>(time)) +
           le32(max_age) + le32(flags);
}

// Each helper mounts the archive, does one thing and unmounts it again, so that the next helper or
// the cache itself can open it.
class Net_Cache_Metadata : public Net_Test {
protected:
    // Makes the cache archive with one ".metadata" entry holding `bytes`.
    void write_archive(const std::string& bytes) {
        auto [zip, ok] = qio::mount(ctx, "prep", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::zip_operations,
                                    qio::Mount_Request::from_string(File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE,
                                                                    qio::NET_CACHE_PATH));
        ASSERT_TRUE(ok);
        qio::Stream* s = open_on(zip, ".metadata", File_Flag::WRITE | File_Flag::CREATE);
        ASSERT_TRUE(qio::stream_write_all(s, as_bytes(bytes)));
        // Closed before the unmount, since the stream works through this mount. The unmount then
        // runs with mount_mutex held, as in the other helpers.
        ASSERT_TRUE(qio::stream_close(s));
        std::lock_guard guard(ctx->mount_mutex);
        ASSERT_TRUE(qio::unmount_unlocked(ctx, zip));
    }

    // The ".metadata" entry of the cache archive, or nothing.
    std::optional<std::string> read_metadata() {
        auto [zip, ok] = qio::mount(ctx, "check", qio::Mount_Flag::READ, &qio::zip_operations,
                                    qio::Mount_Request::from_string(File_Flag::READ, qio::NET_CACHE_PATH));
        if (!ok) return std::nullopt;
        // The path goes through the label "check", so it can be read only while the mount above
        // exists.
        auto out = read_text("check://.metadata");
        std::lock_guard guard(ctx->mount_mutex);
        qio::unmount_unlocked(ctx, zip);
        return out;
    }

    qio::Net_Cache_Table load() {
        // The archive is unmounted directly instead of through net_cache_fini. That would write
        // the metadata back and replace the bytes a test has just prepared.
        qio::Net_Cache cache;
        qio::net_cache_read(&cache, ctx);
        EXPECT_NE(cache.mount, nullptr);
        qio::Net_Cache_Table table = cache.entries;
        {
            std::lock_guard guard(ctx->mount_mutex);
            qio::unmount_unlocked(ctx, cache.mount);
        }
        return table;
    }
};

TEST_F(Net_Cache_Metadata, WellFormedRecordsLoadAndALaterKeyWins) {
    u128 a = qio::net_cache_key("a"), b = qio::net_cache_key("b");
    // Layout: version 1, record count, records. The count covers three records, two of them for
    // key "a", hence a table of two. The values for "b" check that a negative time and a full
    // 32-bit lifetime survive.
    write_archive(le32(1) + le32(3) + record_bytes(a, 10, 20, 1) + record_bytes(b, -5, 0xFFFFFFFF, 6) +
                  record_bytes(a, 11, 21, 2) + "trailing bytes are ignored");
    qio::Net_Cache_Table table = load();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[a].time, 11);
    EXPECT_EQ(table[a].max_age, 21u);
    EXPECT_EQ(table[a].flags, 2u);
    EXPECT_EQ(table[b].time, -5);
    EXPECT_EQ(table[b].max_age, 0xFFFFFFFFu);
    EXPECT_EQ(table[b].flags, 6u);
}

TEST_F(Net_Cache_Metadata, DamagedMetadataLoadsAsAnEmptyTable) {
    u128 k = qio::net_cache_key("k");
    std::string three = record_bytes(k, 1, 2, 0) + record_bytes(k + 1, 1, 2, 0) + record_bytes(k + 2, 1, 2, 0);
    // Damage drops the whole table, not just the broken part: the second case holds 64 bytes of
    // intact records and 16 of the third, yet nothing loads. The count 0xFFFFFFFF would mean about
    // 128 GiB of records. The literal after le32(1) adds one byte, as appending stops at its zero.
    const std::string damaged[] = {
        le32(2) + le32(1) + record_bytes(k, 1, 2, 0),  // another version
        le32(1) + le32(3) + three.substr(0, 32 * 2 + 16),  // cut inside the third record
        le32(1) + le32(0xFFFFFFFF) + three,                // a count far beyond the data
        le32(1) + "\x01\x00",                              // cut inside the count
        "",
    };
    for (const std::string& bytes : damaged) {
        write_archive(bytes);
        EXPECT_TRUE(load().empty()) << bytes.size() << " bytes";
    }
}

TEST_F(Net_Cache_Metadata, SavingWritesTheLayoutAndReplacesTheEarlierEntry) {
    {
        qio::Net_Cache cache;
        qio::net_cache_read(&cache, ctx);  // makes the archive
        ASSERT_NE(cache.mount, nullptr);
        qio::net_cache_fini(&cache, ctx);
        EXPECT_EQ(cache.mount, nullptr);
    }
    // Even an empty table is saved, as 8 bytes: version 1 and count 0. This is also the earlier
    // entry that the next save has to replace.
    EXPECT_EQ(read_metadata(), le32(1) + le32(0));

    u128 key = qio::net_cache_key("example.org/list.json");
    {
        qio::Net_Cache cache;
        // A second cache object starts from the saved empty table, adds one record and saves it in
        // net_cache_fini.
        qio::net_cache_read(&cache, ctx);
        qio::net_cache_update(&cache, key, {1700000000, 3600, Cache_Control_Flag::NO_CACHE});
        qio::net_cache_fini(&cache, ctx);
    }
    // The whole entry is compared, 8 + 32 = 40 bytes, so leftovers of the earlier entry or a
    // second copy of the header would show.
    EXPECT_EQ(read_metadata(), le32(1) + le32(1) + record_bytes(key, 1700000000, 3600, Cache_Control_Flag::NO_CACHE));
    for (qio::Mount* m : ctx->mounts) EXPECT_NE(m->label, "net-cache") << "the archive is unmounted";
}

}  // namespace
