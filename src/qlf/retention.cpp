// Retention of the daily log files: a file whose name reads as a date older than the context's maximum
// age is removed. Other files and every sub-folder are left alone.
#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <mutex>

#include "qio/qio.h"
#include "qlf/calendar.h"
#include "qlf/qlf.h"

namespace qlf {

namespace {

// The whole piece as a non-negative decimal number that fits 64 bits.
bool read_decimal(std::string_view piece, i64& out) {
    if (piece.empty()) return false;
    const char* end = piece.data() + piece.size();
    auto [at, error] = std::from_chars(piece.data(), end, out);
    return error == std::errc{} && at == end && out >= 0;
}

}  // namespace

Date date_of(i64 time) {
    Civil t = civil_from_time(time);
    return {t.year, t.month, t.day};
}

File_Time filename_to_time(std::string_view name) {
    std::string_view pieces[4];
    int count = 0;
    usize start = 0;
    for (usize k = 0; k <= name.size(); k++) {
        if (k < name.size() && name[k] != '-' && name[k] != '.') continue;
        if (count == 4) return {};
        pieces[count++] = name.substr(start, k - start);
        start = k + 1;
    }
    if (count != 4) return {};

    i64 year = 0, month = 0, day = 0;
    if (!read_decimal(pieces[0], year) || !read_decimal(pieces[1], month) || !read_decimal(pieces[2], day)) return {};
    if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31) return {};

    __int128 ns = days_from_civil(year, month, day) * NS_PER_DAY;
    constexpr i64 lowest = std::numeric_limits<i64>::min(), highest = std::numeric_limits<i64>::max();
    if (ns < lowest) return {lowest, true};
    if (ns > highest) return {highest, true};
    return {i64(ns), true};
}

bool remove(Log_Context& c) {
    if (!c.io) return false;
    qio::Resolved_Path folder = qio::resolve_path(c.io, LOG_FOLDER);
    if (!folder.ok) return false;
    qio::Result<std::vector<qio::Ent>> listing;
    {
        std::lock_guard guard(folder.mount->lock);
        if (folder.mount->operations->list) listing = folder.mount->operations->list(folder.mount, folder.rest);
    }
    if (!listing.ok) return false;

    const i64 today = now(c);
    for (const qio::Ent& ent : listing.value) {
        if (ent.kind != qio::Ent_Kind::FILE) continue;
        // A backslash would become "/" in the path below, which would then name some other file.
        if (ent.name.find('\\') != std::string::npos) continue;
        auto [time, ok] = filename_to_time(ent.name);
        if (!ok || __int128(today) - time < c.max_age) continue;

        std::string path = fmt::format("{}{}", LOG_FOLDER, ent.name);
        qio::Resolved_Path file = qio::resolve_path(c.io, path);
        bool removed = false;
        if (file.ok) {
            std::lock_guard guard(file.mount->lock);
            removed = file.mount->operations->remove && file.mount->operations->remove(file.mount, file.rest);
        }
        if (!removed) {
            qio::ents_free(listing.value);
            return false;
        }
        write(&c, core::Info, fmt::format("Removing expired log {}", path), {}, std::source_location::current());
    }
    qio::ents_free(listing.value);
    return true;
}

}  // namespace qlf
