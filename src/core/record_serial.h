#pragma once
// Record serials: telling a record apart from a later one that was made at the same address.
//
// Editors keep pointers to model records (graph nodes, pins, groups, notes, curve keys) from one frame to
// the next, and records are freed between frames (undo, project load, deletion). Checking a kept pointer
// by looking its address up among the live records is not enough: once a record is freed, the allocator
// may hand its address to the next record made, and the kept pointer then seems to lead to a live record
// that it never pointed at. Every such record therefore carries a `Record_Serial`, a number no other
// record of the process ever had, and an owner of kept pointers remembers which record stood at each
// address (`Record_Census`) when its pointers were last known to be good.
//
// The rule for an owner: note the serial of a record when it keeps a pointer to it (the selection sets do,
// qui/selection.h), or take a census of every record its pointers may reach when its pass ends (all of its
// pointers lead to live records then); at the start of the next pass take a census of the live records and
// keep a pointer only while the serial at its address is the one noted (`same_record`).
#include <unordered_map>

#include "core/types.h"

namespace core {

// The next number of the process-wide counter (any thread): never 0, never handed out twice.
u64 next_record_serial();

// A record's serial. A record gets a new one whenever it is constructed, as a copy too (a copy is another
// record); assignment changes what a record holds, not which record it is, so it keeps its own. Serials
// never make two records differ in value: they compare equal, so a record's defaulted comparison ignores
// them.
struct Record_Serial {
    u64 value;

    Record_Serial() noexcept : value(next_record_serial()) {}
    Record_Serial(const Record_Serial&) noexcept : value(next_record_serial()) {}
    Record_Serial& operator=(const Record_Serial&) noexcept { return *this; }
    friend bool operator==(const Record_Serial&, const Record_Serial&) noexcept { return true; }
};

// The serial of each record of a set, by the record's address.
class Record_Census {
public:
    void clear() { serials_.clear(); }
    void reserve(usize count) { serials_.reserve(count); }
    void add(const void* address, const Record_Serial& serial) { add(address, serial.value); }
    // Enters a serial by its number; 0 (no record) enters nothing.
    void add(const void* address, u64 serial) {
        if (serial != 0) serials_[address] = serial;
    }
    // The serial of the record entered at the address; 0 when none was.
    u64 serial_at(const void* address) const {
        const auto it = serials_.find(address);
        return it == serials_.end() ? 0 : it->second;
    }
    bool contains(const void* address) const { return serials_.contains(address); }
    usize size() const { return serials_.size(); }
    // Gives the storage back (the census is empty afterwards).
    void release() { std::unordered_map<const void*, u64>().swap(serials_); }

private:
    std::unordered_map<const void*, u64> serials_;
};

// Whether a pointer to `address`, kept since the census `kept` was taken, still leads to the record it was
// kept for: `live` holds a record at the address, and `kept` saw that same record there. An address that
// `kept` does not hold was stored after that census was taken; it counts as the live record's.
inline bool same_record(const Record_Census& kept, const Record_Census& live, const void* address) {
    const u64 now = live.serial_at(address);
    if (now == 0) return false;
    const u64 then = kept.serial_at(address);
    return then == 0 || then == now;
}

}  // namespace core
