#pragma once
// The network mount "net" and its on-disk cache: internal records and procedures of qio.
//
// A path of the mount ("net://", "http://" or "https://" followed by host and path) is fetched over
// HTTPS with a GET request of the mount's own HTTP client. Answers are kept in the ZIP archive
// "home://net-cache.zip" (mounted as "net-cache"), one entry per resource named after its key, with a
// freshness record per resource in the entry ".metadata":
//
//     offset 0   u32 version (1)      offset 4   u32 count
//     then count records of 32 bytes: u128 key (lane 0 first), i64 time, u32 max_age, u32 flags
//
// all little-endian. Records live in memory for the whole run and are written back when the mount stops.
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/http.h"
#include "qio/qio.h"

namespace qio {

__extension__ typedef unsigned __int128 u128;

struct Cache_Control_Flag {
    static constexpr u32 NO_STORE = 1u << 0;
    static constexpr u32 NO_CACHE = 1u << 1;
    static constexpr u32 MUST_REVALIDATE = 1u << 2;
};

// A freshness record: taken in at `time` (whole seconds since 1970, from this host's clock), fresh for
// `max_age` seconds from then.
struct Net_Cache_Entry {
    i64 time = 0;
    u32 max_age = 0;
    u32 flags = 0;  // Cache_Control_Flag bits
};

struct Net_Cache_Key_Hash {
    usize operator()(u128 key) const { return static_cast<usize>(static_cast<u64>(key) ^ static_cast<u64>(key >> 64)); }
};

using Net_Cache_Table = std::unordered_map<u128, Net_Cache_Entry, Net_Cache_Key_Hash>;

struct Net_Cache {
    qts::Mutex mutex;  // guards entries
    Net_Cache_Table entries;
    Mount* mount = nullptr;  // the archive's mount; none when the cache is off
};

struct Net_Mount {
    http::Http_Context http;  // the mount's own client
    Net_Cache cache;
};

struct Net_File {
    http::Http_Future* request = nullptr;       // the plain GET whose body is the content
    http::Http_Future* revalidation = nullptr;  // a pending conditional GET
    Stream* cached = nullptr;                   // the cache entry; once set every read goes to it
    std::string path;                           // the path inside the mount, also the URL
    u128 key = 0;
    bool store_tried = false;  // the answer of `request` has been offered to the cache
};

constexpr std::string_view NET_CACHE_LABEL = "net-cache";
constexpr std::string_view NET_CACHE_PATH = "home://net-cache.zip";
constexpr std::string_view NET_CACHE_METADATA = ".metadata";
constexpr u32 NET_CACHE_VERSION = 1;

// Four djb2 lanes over every fourth byte of the path; lane 0 is the low 32 bits.
// Hands the network mount's client a file of trusted authorities (empty: the system store); nothing
// without a network mount. Called at start-up, before any request is made through the mount.
void net_set_ca_file(Context* ctx, std::string_view path);

u128 net_cache_key(std::string_view path);
// The key in lower-case hexadecimal without leading zeros: the name of the resource's entry.
std::string net_cache_entry_name(u128 key);

// Mounts the archive (creating it when missing) and loads the records; a metadata entry that is
// missing, of another version or cut short gives an empty table. The cache is off when the archive can
// neither be opened nor created.
void net_cache_read(Net_Cache* cache, Context* ctx);
void net_cache_update(Net_Cache* cache, u128 key, const Net_Cache_Entry& entry);
Result<Net_Cache_Entry> net_cache_lookup(Net_Cache* cache, u128 key);
// Writes the records to ".metadata" (replacing the one stored before), frees the table and unmounts
// the archive.
void net_cache_fini(Net_Cache* cache, Context* ctx);

// A freshness record taken now from an Age value (-1 for none) and a Cache-Control value: the
// directives no-store, no-cache and must-revalidate set their flags; the lifetime is max-age less the
// age, and 0 for an answer that arrives already stale or has no max-age.
Net_Cache_Entry parse_cache_control(i64 age, std::string_view value);
// The record of an answer from its header fields "age" and "cache-control" (names lower-case).
Net_Cache_Entry net_freshness_record(const http::Header_Map& headers);
// Fresh while `now` (whole seconds since 1970) is before time + max_age.
bool net_cache_fresh(const Net_Cache_Entry& entry, i64 now);
// Whole seconds of the real-time clock since 1970.
i64 net_now_seconds();
// The time as an HTTP date in the IMF-fixdate form: "Thu, 01 Jan 1970 00:00:00 GMT".
std::string net_http_date(i64 seconds);

// Waits for the file's plain request; a 200 answer is offered to the cache once. The body belongs to
// the request's future and stays valid until the file is closed.
Result<std::span<const u8>> net_response_data(Mount* mount, Net_File* file);

}  // namespace qio
