#pragma once

#include "packagesalvage/TolerantInflater.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mendora {

// The CRC-32 and sizes that one record, a local header or a data descriptor, gives an entry.
struct StatedEntry {
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
};

// What the records of one deflated entry say of its data. A clean end of the deflate stream
// short of the copied data is the entry's true end unless this says otherwise: the copy runs to
// the next signature, so an entry whose successor lost its header carries that successor's data
// behind its own.
struct EntryEvidence {
    // The record the entry is written with: the data descriptor that was taken, or else a local
    // header without flag bit 3. A clean end that it does not confirm contradicts it.
    std::optional<StatedEntry> binding;
    // Records that may belong to the entry or not (a header with flag bit 3, whose values are
    // placeholders, or a descriptor whose size does not fit the data): they only confirm.
    std::vector<StatedEntry> hints;
};

// True when the stream that ended cleanly short of its data is the whole entry: a record
// confirms the end, or no record binding the entry states anything that could contradict it.
bool IsWholeAtCleanEnd(const TolerantInflater::CleanEnd& end, const EntryEvidence& evidence);

// True when data whose length a record itself states holds what that record says it holds: its
// CRC-32. The length proves nothing here, since it was taken from the record, and a zero CRC is
// what a writer leaves before it knows the value.
bool ConfirmsStatedData(const StatedEntry& record, std::uint32_t dataCrc);

} // namespace mendora
