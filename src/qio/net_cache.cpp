// The network cache: keys, the freshness records and their ".metadata" entry, and the rule that turns
// Age and Cache-Control into a record.
#include <time.h>

#include <limits>
#include <mutex>

#include "qio/driver.h"
#include "qio/mount_net.h"

namespace qio {

// ---- Keys ------------------------------------------------------------------------------------------

u128 net_cache_key(std::string_view path) {
    // Bytes are dealt round robin: byte i goes to lane i % 4, and each lane runs its own 32-bit
    // hash that wraps on overflow. For "a", lane 0 becomes 5381 * 33 + 97 = 177670 and the other
    // three stay at 5381. Lane 0 ends up in the low 32 bits of the key. Keys are saved in the
    // metadata entry, so a changed hash no longer matches records already on disk.
    u32 lanes[4] = {5381, 5381, 5381, 5381};
    for (usize i = 0; i < path.size(); i++) {
        u32& lane = lanes[i % 4];
        // The cast to u8 keeps bytes above 127 from being sign-extended where char is signed, so
        // keys do not depend on the platform.
        lane = lane * 33u + static_cast<u8>(path[i]);
    }
    return static_cast<u128>(lanes[0]) | static_cast<u128>(lanes[1]) << 32 | static_cast<u128>(lanes[2]) << 64 |
           static_cast<u128>(lanes[3]) << 96;
}

std::string net_cache_entry_name(u128 key) {
    static constexpr char HEX[] = "0123456789abcdef";
    // The loop below yields no digit for zero, which would give an empty name.
    if (key == 0) return "0";
    std::string out;
    while (key != 0) {
        // Digits come out lowest first, so each goes in at the front: 0x1f gives "f", then "1f".
        // There are no leading zeros, so names vary in length.
        out.insert(out.begin(), HEX[static_cast<unsigned>(key & 15)]);
        key >>= 4;
    }
    return out;
}

// ---- Freshness -------------------------------------------------------------------------------------

namespace {

// A signed base-10 integer over the whole text: an optional sign, then digits, underscores skipped.
Result<i64> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    u64 value = 0;
    bool digits = false;
    // This is 2^63, the magnitude of the smallest i64 and one more than the largest. The final
    // check lets it through only with a minus sign.
    constexpr u64 LIMIT = static_cast<u64>(std::numeric_limits<i64>::max()) + 1;
    for (char c : text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return {};
        value = value * 10 + static_cast<u64>(c - '0');
        if (value > LIMIT) return {};
        digits = true;
    }
    // Text such as "", "-" or "_" gets here without a digit and fails.
    if (!digits || (!negative && value == LIMIT)) return {};
    // Negating in u64 gives the right bits even for 2^63, which has no positive i64 counterpart.
    return {negative ? static_cast<i64>(0 - value) : static_cast<i64>(value), true};
}

}  // namespace

i64 net_now_seconds() { return now_time() / 1'000'000'000; }

// Splits the value at commas and folds each directive into one record stamped with the current
// time. Unknown directives are ignored, and an empty value makes one pass that matches nothing. If
// max-age is repeated, the last one that parses wins.
Net_Cache_Entry parse_cache_control(i64 age, std::string_view value) {
    Net_Cache_Entry entry;
    entry.time = net_now_seconds();
    while (true) {
        usize comma = value.find(',');
        std::string_view piece = http::trim_left_space(value.substr(0, comma));
        usize eq = piece.find('=');
        std::string_view name = piece.substr(0, eq);
        if (name == "no-store") {
            entry.flags |= Cache_Control_Flag::NO_STORE;
        } else if (name == "no-cache") {
            entry.flags |= Cache_Control_Flag::NO_CACHE;
        } else if (name == "must-revalidate") {
            entry.flags |= Cache_Control_Flag::MUST_REVALIDATE;
        } else if (name == "max-age" && eq != std::string_view::npos) {
            auto [seconds, ok] = parse_integer(piece.substr(eq + 1));
            if (ok) {
                // Fresh while the answer's age (its Age when it came in, plus the time since) is below
                // max-age: an answer that is already as old as max-age is stale from the start.
                __int128 left = static_cast<__int128>(seconds) - (age > 0 ? age : 0);
                entry.max_age = left <= 0 ? 0
                                : left >= std::numeric_limits<u32>::max() ? std::numeric_limits<u32>::max()
                                                                          : static_cast<u32>(left);
            }
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return entry;
}

Net_Cache_Entry net_freshness_record(const http::Header_Map& headers) {
    // A missing, unreadable or non-positive Age stays -1, which parse_cache_control treats as no
    // age at all.
    i64 age = -1;
    auto a = headers.find("age");
    if (a != headers.end()) {
        auto [n, ok] = parse_integer(a->second);
        if (ok && n > 0) age = n;
    }
    auto c = headers.find("cache-control");
    return parse_cache_control(age, c != headers.end() ? std::string_view(c->second) : std::string_view());
}

// With time 1000 and max_age 500 the entry is fresh at 1499 and stale at 1500. A max_age of 0 is
// stale within the same second. The flags are not consulted here, so a caller has to check
// NO_STORE, NO_CACHE and MUST_REVALIDATE itself.
bool net_cache_fresh(const Net_Cache_Entry& entry, i64 now) {
    return now < entry.time + static_cast<i64>(entry.max_age);
}

std::string net_http_date(i64 seconds) {
    // The names are spelled out because strftime would follow the locale. Their order matches
    // tm_wday (0 is Sunday) and tm_mon (0 is January). Second 0 gives "Thu, 01 Jan 1970 00:00:00
    // GMT".
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    if (!gmtime_r(&t, &utc)) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday], utc.tm_mday,
                  MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

// ---- The table and its entry -----------------------------------------------------------------------

namespace {

// Key 16 bytes, time 8, max_age 4, flags 4. read_records and net_cache_fini both hard-code these
// offsets, so a layout change must touch both and NET_CACHE_VERSION.
constexpr usize RECORD_SIZE = 32;

// Bytes are combined low byte first, so the entry reads the same on any host and p needs no
// alignment.
u32 load_u32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u64 load_u64(const u8* p) { return u64(load_u32(p)) | u64(load_u32(p + 4)) << 32; }
void store_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
void store_u64(u8* p, u64 v) {
    store_u32(p, static_cast<u32>(v));
    store_u32(p + 4, static_cast<u32>(v >> 32));
}

// Reads the records; false (table untouched) when the entry is of another version or ends early.
bool read_records(Stream* s, Net_Cache_Table* table) {
    u8 head[8];
    if (!stream_read_full(s, head, 4) || load_u32(head) != NET_CACHE_VERSION) return false;
    if (!stream_read_full(s, head + 4, 4)) return false;
    u32 count = load_u32(head + 4);
    // Records collect in a local table, so a short read halfway through cannot leave the caller
    // with part of them. A repeated key keeps its last record.
    Net_Cache_Table loaded;
    for (u32 i = 0; i < count; i++) {
        u8 r[RECORD_SIZE];
        if (!stream_read_full(s, r, RECORD_SIZE)) return false;
        u128 key = static_cast<u128>(load_u64(r)) | static_cast<u128>(load_u64(r + 8)) << 64;
        loaded[key] = Net_Cache_Entry{static_cast<i64>(load_u64(r + 16)), load_u32(r + 24), load_u32(r + 28)};
    }
    *table = std::move(loaded);
    return true;
}

}  // namespace

// Mounts the archive and loads the saved records. If neither mount attempt works, the mount is
// null and the cache still serves updates and lookups from memory, but net_cache_fini then saves
// nothing.
void net_cache_read(Net_Cache* cache, Context* ctx) {
    constexpr u8 READ_WRITE = File_Flag::READ | File_Flag::WRITE;
    auto request = Mount_Request::from_string(READ_WRITE, NET_CACHE_PATH);
    Result<Mount*> made = mount(ctx, NET_CACHE_LABEL, Mount_Flag::READ | Mount_Flag::WRITE, &zip_operations, request);
    if (!made.ok) {
        // Normally the archive does not exist yet: make an empty one.
        request.flags |= File_Flag::CREATE;
        made = mount(ctx, NET_CACHE_LABEL, Mount_Flag::READ | Mount_Flag::WRITE, &zip_operations, request);
    }
    if (!made.ok) {
        cache->mount = nullptr;
        return;
    }
    Mount* m = made.value;
    cache->mount = m;

    auto [s, opened] = stream_open_file_on(ctx, m, NET_CACHE_METADATA, File_Flag::READ);
    // An archive without a metadata entry, such as one just created, stays mounted, and the
    // entries are left as they are.
    if (!opened) return;
    Net_Cache_Table table;
    // Reading goes into a local table without the mutex; the lock is held only to move the result
    // in.
    if (read_records(s, &table)) {
        std::lock_guard guard(cache->mutex.mutex);
        cache->entries = std::move(table);
    }
    stream_close(s);
}

void net_cache_update(Net_Cache* cache, u128 key, const Net_Cache_Entry& entry) {
    std::lock_guard guard(cache->mutex.mutex);
    cache->entries[key] = entry;
}

// Hands back a copy, so the result stays valid after the lock is released and the table changes.
Result<Net_Cache_Entry> net_cache_lookup(Net_Cache* cache, u128 key) {
    std::lock_guard guard(cache->mutex.mutex);
    auto it = cache->entries.find(key);
    if (it == cache->entries.end()) return {};
    return {it->second, true};
}

void net_cache_fini(Net_Cache* cache, Context* ctx) {
    if (Mount* m = cache->mount) {
        // The archive never overwrites an entry, so the records of an earlier run must go first, or
        // this run's records would never reach the disk.
        m->lock.lock();
        // True when there was no old entry or it has been removed. If removal fails, the open is
        // skipped and the earlier records stay.
        bool cleared = !query_path(m, NET_CACHE_METADATA).ok || op_remove(m, NET_CACHE_METADATA);
        m->lock.unlock();
        auto [s, ok] = cleared ? stream_open_file_on(ctx, m, NET_CACHE_METADATA,
                                                     File_Flag::WRITE | File_Flag::CREATE | Stream_Flag::REMOVE_ON_FAILURE)
                               : Result<Stream*>{};
        if (ok) {
            // The lock covers sizing, counting and filling, because the buffer is sized from the
            // entry count and an entry added in between would run past its end. Three entries take
            // 8 + 3 * 32 = 104 bytes.
            std::lock_guard guard(cache->mutex.mutex);
            std::vector<u8> bytes(8 + RECORD_SIZE * cache->entries.size());
            store_u32(bytes.data(), NET_CACHE_VERSION);
            store_u32(bytes.data() + 4, static_cast<u32>(cache->entries.size()));
            u8* r = bytes.data() + 8;
            for (const auto& [key, entry] : cache->entries) {
                store_u64(r, static_cast<u64>(key));
                store_u64(r + 8, static_cast<u64>(key >> 64));
                store_u64(r + 16, static_cast<u64>(entry.time));
                store_u32(r + 24, entry.max_age);
                store_u32(r + 28, entry.flags);
                r += RECORD_SIZE;
            }
            // The stream must be marked before it is closed, while it can still report the failed
            // write.
            if (!stream_write_full(s, bytes.data(), bytes.size())) s->good = false;
            stream_close(s);
        }
    }
    {
        std::lock_guard guard(cache->mutex.mutex);
        cache->entries = {};
    }
    // Unmounting comes last because the metadata is written through this mount. Clearing the
    // pointer makes a second call find nothing to save or unmount.
    if (Mount* m = cache->mount) {
        std::lock_guard guard(ctx->mount_mutex);
        unmount_unlocked(ctx, m);
        cache->mount = nullptr;
    }
}

}  // namespace qio
