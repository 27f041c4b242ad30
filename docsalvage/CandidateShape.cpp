#include "docsalvage/CandidateShape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace mendora {

namespace {

// The bitmap file header that precedes every info header.
constexpr std::int64_t kBmpFileHeader = 14;
// The smallest and the largest info header that any bitmap version writes.
constexpr std::uint32_t kBmpOldInfoHeader = 12;
constexpr std::uint32_t kBmpLargestInfoHeader = 124;
// What the bitmap decoder may read between the info header and the pixels: three colour masks
// and the largest colour table (256 entries of 4 bytes).
constexpr std::int64_t kBmpTables = 12 + 256 * 4;
constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitfields = 3;

// PNG: the signature, then the image header chunk of 13 bytes, which must come first.
constexpr std::int64_t kPngSignature = 8;
constexpr std::int64_t kPngChunkOverhead = 12; // length, type and CRC
constexpr std::int64_t kPngChunkHead = 8;      // length and type, before the data
// The colour types of more than one sample a pixel.
constexpr std::uint32_t kPngRgb = 2;
constexpr std::uint32_t kPngGreyAlpha = 4;
constexpr std::uint32_t kPngRgba = 6;
constexpr std::uint32_t kPngHeaderLength = 13;
constexpr std::uint32_t kPngMaxLength = 0x7FFFFFFF; // lengths and sizes are 31-bit

// TIFF: the header is 8 bytes; a directory is a 2-byte count of 12-byte entries.
constexpr std::int64_t kTiffDirectoryEntry = 12;
constexpr std::uint32_t kTiffImageWidth = 256;
constexpr std::uint32_t kTiffImageLength = 257;
constexpr std::uint32_t kTiffShort = 3;

// GIF: the 6-byte signature with its version, then the 7-byte logical screen descriptor.
constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifImageDescriptor = 10;
constexpr unsigned kGifColourTableFlag = 0x80;

// The most that deflated data gives for each of its bytes: a match of 258 bytes coded in two bits.
constexpr std::int64_t kDeflateMaxRatio = 1032;
// The most pixels that each byte of a candidate can code, format by format: a bitmap's run of up
// to 255 pixels takes two bytes; a JPEG spends at least one bit on each block of 8 by 8 pixels; a
// GIF's code of 12 bits stands for at most 4096 pixels; a TIFF strip may be deflated pixels of one
// bit each.
constexpr std::int64_t kBmpRunPixelsPerByte = 128;
constexpr std::int64_t kJpegPixelsPerByte = 64 * 8;
constexpr std::int64_t kGifPixelsPerByte = (4096 * 8 + 11) / 12;
constexpr std::int64_t kTiffPixelsPerByte = kDeflateMaxRatio * 8;

// Reads a candidate's bytes by their offset from its start, never past the window, and keeps
// the furthest offset it was asked for, as the cost of the walk.
class HeaderReader {
public:
    HeaderReader(ByteSource& source, std::int64_t at, std::int64_t window)
        : m_source(source), m_at(at), m_window(window) {}

    bool Bytes(std::int64_t offset, unsigned char* out, std::size_t count) {
        if (offset < 0 || offset > m_window - static_cast<std::int64_t>(count))
            return false;
        m_furthest = std::max(m_furthest, offset + static_cast<std::int64_t>(count));
        return m_source.Read(m_at + offset, out, count);
    }
    bool U8(std::int64_t offset, std::uint32_t& value) {
        unsigned char b = 0;
        if (!Bytes(offset, &b, 1))
            return false;
        value = b;
        return true;
    }
    bool Le16(std::int64_t offset, std::uint32_t& value) { return Number(offset, 2, false, value); }
    bool Le32(std::int64_t offset, std::uint32_t& value) { return Number(offset, 4, false, value); }
    bool Be16(std::int64_t offset, std::uint32_t& value) { return Number(offset, 2, true, value); }
    bool Be32(std::int64_t offset, std::uint32_t& value) { return Number(offset, 4, true, value); }

    std::int64_t window() const { return m_window; }
    std::int64_t furthest() const { return m_furthest; }

private:
    bool Number(std::int64_t offset, std::size_t size, bool bigEndian, std::uint32_t& value) {
        std::array<unsigned char, 4> b{};
        if (!Bytes(offset, b.data(), size))
            return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint32_t(b[bigEndian ? i : size - 1 - i]) << (8 * (size - 1 - i));
        return true;
    }

    ByteSource& m_source;
    std::int64_t m_at;
    std::int64_t m_window;
    std::int64_t m_furthest = 0;
};

// Results of a check: impossible, or possible and as long as `end` (the whole window when the
// end cannot be told).
CandidateShape Impossible(const HeaderReader& reader) {
    return CandidateShape{false, 0, reader.furthest()};
}
CandidateShape EndsAt(const HeaderReader& reader, std::int64_t end) {
    return CandidateShape{true, std::min(end, reader.window()), reader.furthest()};
}
CandidateShape WholeWindow(const HeaderReader& reader) {
    return EndsAt(reader, reader.window());
}

// The info headers that carry 32-bit dimensions and a compression: Windows 3, OS/2 2, Windows 4
// and 5.
bool IsFullBitmapInfoHeader(std::uint32_t size) {
    return size == 40 || size == 64 || size == 108 || size == 124;
}

CandidateShape WithPixels(CandidateShape shape, std::int64_t pixels) {
    shape.pixels = pixels;
    return shape;
}

// The claim, which the candidate's bytes hold when each of them codes at most pixelsPerByte.
CandidateShape WithClaim(CandidateShape shape, std::int64_t pixels, std::int64_t pixelsPerByte) {
    shape.pixels = pixels;
    shape.claimFits = pixels / pixelsPerByte <= shape.length;
    return shape;
}

bool ValidBitmapDepth(std::uint32_t bits, std::uint32_t compression) {
    switch (compression) {
    case kBmpRgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBmpRle8:
        return bits == 8;
    case kBmpRle4:
        return bits == 4;
    case kBmpBitfields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

// The info header is one that some bitmap version writes, with the one plane, a depth and
// compression that go together and a real size. The file header's size, reserved words and pixel
// offset only tell where the picture may end: the decoder reads a bitmap whatever they hold, so
// one whose file header was damaged is still carved.
CandidateShape ShapeBmp(HeaderReader& r) {
    std::uint32_t fileSize = 0, pixelOffset = 0, infoSize = 0;
    if (!r.Le32(2, fileSize) || !r.Le32(10, pixelOffset) || !r.Le32(14, infoSize))
        return Impossible(r);
    if (infoSize < kBmpOldInfoHeader || infoSize > kBmpLargestInfoHeader)
        return Impossible(r);
    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = kBmpRgb;
    std::uint32_t w = 0, h = 0;
    if (IsFullBitmapInfoHeader(infoSize)) {
        if (!r.Le32(18, w) || !r.Le32(22, h) || !r.Le16(26, planes) || !r.Le16(28, bits) ||
            !r.Le32(30, compression))
            return Impossible(r);
        width = static_cast<std::int32_t>(w);
        height = static_cast<std::int32_t>(h);
    } else {
        // The decoder reads every other size as the oldest header, with 16-bit dimensions.
        if (!r.Le16(18, w) || !r.Le16(20, h) || !r.Le16(22, planes) || !r.Le16(24, bits))
            return Impossible(r);
        width = static_cast<std::int16_t>(w);
        height = static_cast<std::int16_t>(h);
    }
    if (planes != 1 || !ValidBitmapDepth(bits, compression) || width <= 0 || height == 0)
        return Impossible(r);
    // Run-length pixels end where their codes say; the whole window keeps them all.
    const std::int64_t rows = height < 0 ? -height : height;
    if (compression == kBmpRle8 || compression == kBmpRle4)
        return WithClaim(WholeWindow(r), width * rows, kBmpRunPixelsPerByte);
    // The decoder reads the rows from the pixel offset, or straight after the tables when the
    // offset lies before them, so they start no later than the later of the offset and the end
    // of the largest tables; a file size that claims less does not stop it.
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::int64_t pixelsStart =
        std::max<std::int64_t>(pixelOffset, kBmpFileHeader + infoSize + kBmpTables);
    if (rowBytes > r.window() || rows > r.window()) {
        CandidateShape shape = WithPixels(WholeWindow(r), width * rows);
        shape.claimFits = false;
        return shape;
    }
    CandidateShape shape = WithPixels(
        EndsAt(r, std::max<std::int64_t>(fileSize, pixelsStart + rowBytes * rows)), width * rows);
    // The rows hold every pixel uncoded, and may follow the info header straight away.
    shape.claimFits = rowBytes * rows <= r.window();
    return shape;
}

bool IsJpegMarkerWithoutLength(std::uint32_t marker) {
    // Start and end of image, the restart markers and TEM.
    return marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// The start-of-frame markers: every one from C0 to CF but the table markers C4, C8 and CC.
bool IsJpegStartOfFrame(std::uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers as the decoder reads them: bytes between segments that are not a marker are
// passed over, as is the entropy-coded data after a start of scan. An image needs a start of
// scan before the end of image; the picture ends with the first end of image after one.
CandidateShape ShapeJpeg(HeaderReader& r) {
    constexpr std::uint32_t kStartOfScan = 0xDA;
    constexpr std::uint32_t kEndOfImage = 0xD9;
    constexpr std::uint32_t kStartOfImage = 0xD8;
    bool scanSeen = false;
    std::int64_t pixels = 0;
    std::int64_t at = 2; // after the start of image
    std::uint32_t b = 0;
    while (r.U8(at, b)) {
        if (b != 0xFF) {
            ++at;
            continue;
        }
        std::int64_t markerAt = at + 1;
        std::uint32_t marker = 0xFF;
        while (marker == 0xFF) {
            if (!r.U8(markerAt, marker))
                return scanSeen ? WithClaim(WholeWindow(r), pixels, kJpegPixelsPerByte)
                                : Impossible(r);
            if (marker == 0xFF)
                ++markerAt;
        }
        if (marker == 0x00 || IsJpegMarkerWithoutLength(marker)) {
            if (marker == kEndOfImage)
                return scanSeen ? WithClaim(EndsAt(r, markerAt + 1), pixels, kJpegPixelsPerByte)
                                : Impossible(r);
            // The decoder stops at a second start of image in the headers.
            if (marker == kStartOfImage && !scanSeen)
                return Impossible(r);
            at = markerAt + 1;
            continue;
        }
        std::uint32_t length = 0;
        if (!r.Be16(markerAt + 1, length))
            break;
        std::uint32_t height = 0, width = 0;
        if (pixels == 0 && IsJpegStartOfFrame(marker) && r.Be16(markerAt + 4, height) &&
            r.Be16(markerAt + 6, width))
            pixels = std::int64_t(width) * height;
        scanSeen = scanSeen || marker == kStartOfScan;
        at = markerAt + 1 + std::max<std::uint32_t>(length, 2);
    }
    // The window ended: without a scan there is no image; with one, the rest may belong to it.
    return scanSeen ? WithClaim(WholeWindow(r), pixels, kJpegPixelsPerByte) : Impossible(r);
}

// The version of an Intel-order header is 42 in two bytes; in either order the first directory
// has to lie in the window, with at least one entry, all of them in the window too.
CandidateShape ShapeTiff(HeaderReader& r) {
    std::uint32_t version = 0, directory = 0;
    std::uint32_t order = 0;
    if (!r.U8(0, order))
        return Impossible(r);
    const bool bigEndian = order == 0x4D;
    if (!(bigEndian ? r.Be16(2, version) : r.Le16(2, version)) || version != 42)
        return Impossible(r);
    if (!(bigEndian ? r.Be32(4, directory) : r.Le32(4, directory)) || directory == 0)
        return Impossible(r);
    std::uint32_t entries = 0;
    if (!(bigEndian ? r.Be16(directory, entries) : r.Le16(directory, entries)) || entries == 0)
        return Impossible(r);
    const std::int64_t directoryEnd = std::int64_t(directory) + 2 + kTiffDirectoryEntry * entries;
    if (directoryEnd > r.window())
        return Impossible(r);
    // The image width and length tags, short or long.
    std::int64_t size[2] = {0, 0};
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::int64_t entry = std::int64_t(directory) + 2 + kTiffDirectoryEntry * i;
        std::uint32_t tag = 0, type = 0, value = 0;
        if (!(bigEndian ? r.Be16(entry, tag) && r.Be16(entry + 2, type)
                        : r.Le16(entry, tag) && r.Le16(entry + 2, type)))
            break;
        if (tag != kTiffImageWidth && tag != kTiffImageLength)
            continue;
        const bool isShort = type == kTiffShort;
        if (!(bigEndian ? (isShort ? r.Be16(entry + 8, value) : r.Be32(entry + 8, value))
                        : (isShort ? r.Le16(entry + 8, value) : r.Le32(entry + 8, value))))
            break;
        size[tag - kTiffImageWidth] = value;
    }
    // The strips may lie anywhere in the window. Both sizes may be near 2^32, whose product an
    // int64 cannot hold; past the loader's limit every claim counts alike.
    const auto claimed = static_cast<std::uint64_t>(size[0]) * static_cast<std::uint64_t>(size[1]);
    return WithClaim(WholeWindow(r),
                     static_cast<std::int64_t>(std::min<std::uint64_t>(
                         claimed, std::numeric_limits<std::int64_t>::max())),
                     kTiffPixelsPerByte);
}

// The bits of one pixel as the image header gives them: the depth of a sample times the samples
// of the colour type; at least one.
std::int64_t PngBitsPerPixel(std::uint32_t depth, std::uint32_t colourType) {
    std::int64_t samples = 1; // grey, a palette index, or a type the decoder refuses anyway
    if (colourType == kPngRgb)
        samples = 3;
    else if (colourType == kPngGreyAlpha)
        samples = 2;
    else if (colourType == kPngRgba)
        samples = 4;
    return std::max<std::int64_t>(1, depth * samples);
}

// The image header comes first with its 13 bytes and a size of at least one pixel; the picture
// ends with its end chunk. The decoder fails unless the image data inflates to every row, so a
// header that claims more pixels than the image data's bytes could inflate to is no picture.
CandidateShape ShapePng(HeaderReader& r) {
    std::uint32_t length = 0, width = 0, height = 0, depth = 0, colourType = 0;
    unsigned char type[4];
    if (!r.Be32(kPngSignature, length) || !r.Bytes(kPngSignature + 4, type, 4) ||
        !r.Be32(kPngSignature + 8, width) || !r.Be32(kPngSignature + 12, height) ||
        !r.U8(kPngSignature + 16, depth) || !r.U8(kPngSignature + 17, colourType))
        return Impossible(r);
    if (length != kPngHeaderLength || std::memcmp(type, "IHDR", 4) != 0 || width == 0 ||
        height == 0 || width > kPngMaxLength || height > kPngMaxLength)
        return Impossible(r);
    const std::int64_t pixels = std::int64_t(width) * height;
    std::int64_t imageData = 0;
    CandidateShape shape;
    bool ended = false;
    for (std::int64_t at = kPngSignature; r.Be32(at, length) && r.Bytes(at + 4, type, 4);) {
        if (length > kPngMaxLength)
            break;
        const std::int64_t next = at + kPngChunkOverhead + length;
        if (std::memcmp(type, "IDAT", 4) == 0)
            imageData += std::min<std::int64_t>(length, r.window() - (at + kPngChunkHead));
        if (std::memcmp(type, "IEND", 4) == 0) {
            shape = EndsAt(r, next);
            ended = true;
            break;
        }
        at = next;
    }
    if (!ended)
        shape = WholeWindow(r);
    // One more byte of image data than there is leaves room for rounding and for the smallest
    // pictures, whose refusal the decoder may as well tell.
    const std::int64_t inflatedBits = kDeflateMaxRatio * (imageData + 1) * 8;
    if (pixels > inflatedBits / PngBitsPerPixel(depth, colourType))
        return Impossible(r);
    return WithPixels(shape, pixels);
}

// Passes over a run of data sub-blocks (a length byte, then that many bytes, ended by an empty
// one); the offset after it, or -1 when the window ends first.
std::int64_t SkipGifSubBlocks(HeaderReader& r, std::int64_t at) {
    std::uint32_t size = 0;
    while (r.U8(at, size)) {
        at += 1 + size;
        if (size == 0)
            return at;
    }
    return -1;
}

std::int64_t GifColourTableBytes(std::uint32_t flags) {
    return (flags & kGifColourTableFlag) ? 3 * (std::int64_t(2) << (flags & 0x07)) : 0;
}

// A version that exists follows the signature; the picture ends with the trailer that closes
// its blocks.
CandidateShape ShapeGif(HeaderReader& r) {
    unsigned char version[3];
    if (!r.Bytes(3, version, 3))
        return Impossible(r);
    if (std::memcmp(version, "87a", 3) != 0 && std::memcmp(version, "89a", 3) != 0)
        return Impossible(r);
    constexpr std::uint32_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
    std::uint32_t width = 0, height = 0, flags = 0;
    if (!r.Le16(6, width) || !r.Le16(8, height) || !r.U8(10, flags))
        return WholeWindow(r);
    // The decoder makes a picture of the logical screen's size.
    const std::int64_t pixels = std::int64_t(width) * height;
    std::int64_t at = kGifHeader + GifColourTableBytes(flags);
    std::uint32_t block = 0;
    while (at >= 0 && r.U8(at, block)) {
        if (block == kTrailer)
            return WithClaim(EndsAt(r, at + 1), pixels, kGifPixelsPerByte);
        if (block == kExtension) {
            at = SkipGifSubBlocks(r, at + 2);
        } else if (block == kImage) {
            if (!r.U8(at + kGifImageDescriptor - 1, flags))
                break;
            // The descriptor, its colour table and the code size byte, then the image data.
            at = SkipGifSubBlocks(r, at + kGifImageDescriptor + GifColourTableBytes(flags) + 1);
        } else {
            break; // what the decoder makes of a stray byte is its own affair
        }
    }
    return WithClaim(WholeWindow(r), pixels, kGifPixelsPerByte);
}

} // namespace

CandidateShape ShapeCandidate(PictureFormat format, ByteSource& source, std::int64_t at,
                              std::int64_t window) {
    HeaderReader reader(source, at, window);
    switch (format) {
    case PictureFormat::Bmp:
        return ShapeBmp(reader);
    case PictureFormat::Jpeg:
        return ShapeJpeg(reader);
    case PictureFormat::Tiff:
        return ShapeTiff(reader);
    case PictureFormat::Png:
        return ShapePng(reader);
    case PictureFormat::Gif:
        return ShapeGif(reader);
    }
    return Impossible(reader);
}

} // namespace mendora
