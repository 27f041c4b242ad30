#include "docsalvage/CandidateShape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using namespace mendora;

namespace {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        if (offset < 0 ||
            offset + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(m_bytes.size()))
            return false;
        std::memcpy(out, m_bytes.data() + offset, count);
        return true;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

void putLe16(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void putLe32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    putLe16(b, at, v & 0xFFFF);
    putLe16(b, at + 2, v >> 16);
}

// An Intel-order TIFF header whose one directory gives the width and length as longs.
std::vector<unsigned char> tiffClaiming(std::uint32_t width, std::uint32_t length) {
    std::vector<unsigned char> b(64, 0);
    b[0] = 'I';
    b[1] = 'I';
    putLe16(b, 2, 42);
    putLe32(b, 4, 8);
    putLe16(b, 8, 2);
    const std::uint32_t tags[2] = {256, 257};
    const std::uint32_t values[2] = {width, length};
    for (int i = 0; i < 2; ++i) {
        const std::size_t entry = 10 + 12 * static_cast<std::size_t>(i);
        putLe16(b, entry, tags[i]);
        putLe16(b, entry + 2, 4); // a long
        putLe32(b, entry + 4, 1);
        putLe32(b, entry + 8, values[i]);
    }
    return b;
}

} // namespace

// Found by fuzzing: two sizes near 2^32 multiplied past what a signed 64-bit count holds.
TEST(CandidateShapeTest, TiffSizesAtTheirLargestClaimTheMostPixelsWithoutOverflow) {
    const struct {
        std::uint32_t width, length;
        std::int64_t pixels;
    } cases[] = {
        {640, 480, 640 * 480},
        {0xFFFFFFFFu, 0xFFFFFFFFu, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        MemorySource source(tiffClaiming(c.width, c.length));
        const CandidateShape shape = ShapeCandidate(PictureFormat::Tiff, source, 0, source.size());
        EXPECT_TRUE(shape.possible) << c.width << "x" << c.length;
        EXPECT_EQ(shape.pixels, c.pixels) << c.width << "x" << c.length;
    }
}
