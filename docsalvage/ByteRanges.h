#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace mendora {

// Stretches of an input, each from a first byte up to (not including) an end, that a reading
// is to pass over as if they held zeros.
class ByteRanges {
public:
    // Adds [begin, end); an empty or reversed stretch adds nothing.
    void Add(std::int64_t begin, std::int64_t end);
    bool IsEmpty() const { return m_ranges.empty(); }
    // Bytes covered, each counted once.
    std::int64_t Covered();
    // Zeroes the bytes of buf, which holds len input bytes read at offset, that lie in a stretch.
    void Blank(std::int64_t offset, unsigned char* buf, std::int64_t len);
    // The stretches of [begin, end) that no stretch covers, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> Gaps(std::int64_t begin, std::int64_t end);

private:
    // Sorts the stretches and joins those that overlap or touch.
    void merge();
    std::vector<std::pair<std::int64_t, std::int64_t>> m_ranges;
    bool m_merged = true;
};

} // namespace mendora
