#include "packagesalvage/EntryEvidence.h"

namespace mendora {

namespace {

// A record confirms the end when the bytes decoded carry its CRC (a false match is one chance
// in four billion, so a size field that was damaged does not outvote it), or when the stream
// used exactly the compressed bytes it announces. Zeros are what a writer leaves before it
// knows the values, so they confirm only data that is really empty.
bool confirms(const StatedEntry& record, const TolerantInflater::CleanEnd& end) {
    const auto produced32 = static_cast<std::uint32_t>(end.produced);
    if (ConfirmsStatedData(record, end.crc))
        return true;
    if (record.crc == 0 && end.crc == 0 && record.uncompressedSize == produced32)
        return true;
    return record.compressedSize != 0 && record.compressedSize == end.consumed;
}

bool statesNothing(const StatedEntry& record) {
    return record.crc == 0 && record.compressedSize == 0 && record.uncompressedSize == 0;
}

} // namespace

bool IsWholeAtCleanEnd(const TolerantInflater::CleanEnd& end, const EntryEvidence& evidence) {
    if (evidence.binding && confirms(*evidence.binding, end))
        return true;
    for (const StatedEntry& hint : evidence.hints)
        if (confirms(hint, end))
            return true;
    return !evidence.binding || statesNothing(*evidence.binding);
}

bool ConfirmsStatedData(const StatedEntry& record, std::uint32_t dataCrc) {
    return record.crc != 0 && record.crc == dataCrc;
}

} // namespace mendora
