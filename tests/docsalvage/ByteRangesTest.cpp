#include "docsalvage/ByteRanges.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mendora {
namespace {

// Stretches added in any order, overlapping, touching or empty, blank exactly their bytes of a
// buffer read at any offset, and each byte counts once.
TEST(ByteRanges, BlanksExactlyTheBytesOfItsStretches) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> added;
        std::int64_t bufferOffset;
        const char* expected; // the buffer "abcdefghij" read at bufferOffset, blanked as '.'
        std::int64_t covered;
    } cases[] = {
        {"none", {}, 0, "abcdefghij", 0},
        {"one inside", {{2, 4}}, 0, "ab..efghij", 2},
        {"out of order and overlapping", {{6, 8}, {1, 3}, {2, 5}}, 0, "a....f..ij", 6},
        {"touching stretches join", {{1, 3}, {3, 5}}, 0, "a....fghij", 4},
        {"empty and reversed add nothing", {{4, 4}, {7, 5}}, 0, "abcdefghij", 0},
        {"stretches reaching over both ends", {{90, 102}, {108, 200}}, 100, "..cdefgh..", 104},
        {"stretches outside the buffer", {{0, 100}, {110, 120}}, 100, "abcdefghij", 110},
    };
    for (const Case& c : cases) {
        ByteRanges ranges;
        for (const auto& [begin, end] : c.added)
            ranges.Add(begin, end);
        QByteArray buffer = "abcdefghij";
        ranges.Blank(c.bufferOffset, reinterpret_cast<unsigned char*>(buffer.data()),
                     buffer.size());
        EXPECT_EQ(buffer.replace('\0', '.'), QByteArray(c.expected)) << c.name;
        EXPECT_EQ(ranges.Covered(), c.covered) << c.name;
        EXPECT_EQ(ranges.IsEmpty(), c.covered == 0) << c.name;
    }
}

} // namespace
} // namespace mendora
