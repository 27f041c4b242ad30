#include "docsalvage/CandidateShape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include <zlib.h>

namespace mendora {

namespace {

// The bitmap file header that precedes every info header.
constexpr std::int64_t kBmpFileHeader = 14;
// The smallest and the largest info header that any bitmap version writes.
constexpr std::uint32_t kBmpOldInfoHeader = 12;
constexpr std::uint32_t kBmpLargestInfoHeader = 124;
// What the bitmap decoder may read between the info header and the pixels: a colour table of up
// to 256 entries for depths up to 8 bits, or three colour masks after the Windows 3 header.
constexpr std::uint32_t kBmpMaxPaletteBits = 8;
constexpr std::int64_t kBmpMaxColours = 256;
constexpr std::uint32_t kBmpWindowsInfoHeader = 40;
constexpr std::int64_t kBmpMasks = 12;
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
constexpr std::int64_t kTiffHeader = 8;
constexpr std::uint32_t kTiffImageWidth = 256;
constexpr std::uint32_t kTiffImageLength = 257;
constexpr std::uint32_t kTiffStripOffsets = 273;
constexpr std::uint32_t kTiffStripByteCounts = 279;
constexpr std::uint32_t kTiffTileOffsets = 324;
constexpr std::uint32_t kTiffTileByteCounts = 325;
constexpr std::uint32_t kTiffShort = 3;
constexpr std::uint32_t kTiffLong = 4;
// The pages of a multi-page file that count for its extent; a chain of directories that runs on
// past this is taken to loop.
constexpr int kTiffMaxDirectories = 64;

// GIF: the 6-byte signature with its version, then the 7-byte logical screen descriptor.
constexpr std::int64_t kGifHeader = 13;
constexpr std::int64_t kGifImageDescriptor = 10;
constexpr unsigned kGifColourTableFlag = 0x80;
// The largest code size that a GIF's image data starts from.
constexpr std::uint32_t kGifMaxCodeSize = 11;

// The piece in which the checks read runs of bytes (searches and checksums).
constexpr std::int64_t kReadPiece = 4096;
constexpr std::int64_t kFirstSearchPiece = 64;

// The most that deflated data gives for each of its bytes: a match of 258 bytes coded in two bits.
constexpr std::int64_t kDeflateMaxRatio = 1032;
// The most pixels that each byte of a candidate can code, format by format: a bitmap's run of up
// to 255 pixels takes two bytes; a JPEG spends at least one bit on each block of 8 by 8 pixels; a
// GIF's code of 12 bits stands for at most 4096 pixels; a TIFF strip may be deflated pixels of one
// bit each.
constexpr std::int64_t kBmpRunPixelsPerByte = 128;
constexpr std::int64_t kJpegPixelsPerByte = 64 * 8;
// A JPEG frame codes each block of 8 by 8 samples of each of its components. Sequential Huffman
// coding (the baseline and extended frames) spends at least two bits on every block, a code for
// its DC difference and one for its AC coefficients; progressive Huffman coding at least one, in
// its first DC scan. Other codings give no such floor: they keep the bound above.
constexpr std::int64_t kJpegBlock = 8;
constexpr std::int64_t kJpegSequentialBitsPerBlock = 2;
constexpr std::int64_t kJpegProgressiveBitsPerBlock = 1;
constexpr std::uint32_t kJpegMaxSamplingFactor = 4;
constexpr std::uint32_t kJpegMaxComponents = 10;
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

    // The offset of the first byte of that value at or after `from`; -1 when the window ends
    // first.
    std::int64_t Find(std::int64_t from, unsigned char value) {
        // Most searches end within a few bytes: the pieces start small.
        std::int64_t piece = kFirstSearchPiece;
        for (; from >= 0 && from < m_window; piece = std::min(piece * 2, kReadPiece)) {
            const std::int64_t count = std::min(piece, m_window - from);
            m_piece.resize(static_cast<std::size_t>(count));
            if (!Bytes(from, m_piece.data(), m_piece.size()))
                return -1;
            const void* hit = std::memchr(m_piece.data(), value, m_piece.size());
            if (hit)
                return from + (static_cast<const unsigned char*>(hit) - m_piece.data());
            from += count;
        }
        return -1;
    }
    // The CRC-32 of count bytes at offset; false when they run past the window.
    bool Crc32(std::int64_t offset, std::int64_t count, std::uint32_t& crc) {
        if (offset < 0 || count < 0 || offset > m_window - count)
            return false;
        uLong sum = crc32(0L, Z_NULL, 0);
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t n = std::min(kReadPiece, count - done);
            m_piece.resize(static_cast<std::size_t>(n));
            if (!Bytes(offset + done, m_piece.data(), m_piece.size()))
                return false;
            sum = crc32(sum, m_piece.data(), static_cast<uInt>(n));
            done += n;
        }
        crc = static_cast<std::uint32_t>(sum);
        return true;
    }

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
    std::vector<unsigned char> m_piece;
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
    // The decoder reads the rows from the pixel offset, or straight after the colour table and
    // masks when the offset lies before them, so they start at the later of the two; a file size
    // that claims less does not stop it. A palette of more than 256 colours it refuses.
    std::int64_t tables = 0;
    if (bits <= kBmpMaxPaletteBits) {
        std::uint32_t coloursUsed = 0;
        if (IsFullBitmapInfoHeader(infoSize) && !r.Le32(46, coloursUsed))
            return Impossible(r);
        const std::int64_t colours = coloursUsed != 0 ? coloursUsed : std::int64_t(1) << bits;
        if (colours > kBmpMaxColours)
            return Impossible(r);
        tables = colours * (infoSize == kBmpOldInfoHeader ? 3 : 4);
    } else if (compression == kBmpBitfields && infoSize == kBmpWindowsInfoHeader) {
        tables = kBmpMasks;
    }
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::int64_t pixelsStart =
        std::max<std::int64_t>(pixelOffset, kBmpFileHeader + infoSize + tables);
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

// The fewest bytes in which a frame of the given marker, whose header starts at `frame` (at its
// length), can code every block of every component: the blocks of each component at its sampling
// against the largest. -1 when the coding gives no floor or the header is not one the decoder
// takes.
std::int64_t JpegFrameFloorBytes(HeaderReader& r, std::uint32_t marker, std::int64_t frame,
                                 std::int64_t width, std::int64_t height) {
    std::int64_t bitsPerBlock = 0;
    if (marker == 0xC0 || marker == 0xC1)
        bitsPerBlock = kJpegSequentialBitsPerBlock;
    else if (marker == 0xC2)
        bitsPerBlock = kJpegProgressiveBitsPerBlock;
    else
        return -1;
    std::uint32_t components = 0;
    if (!r.U8(frame + 7, components) || components == 0 || components > kJpegMaxComponents)
        return -1;
    std::array<std::uint32_t, kJpegMaxComponents> h{}, v{};
    std::uint32_t hMax = 0, vMax = 0;
    for (std::uint32_t c = 0; c < components; ++c) {
        std::uint32_t sampling = 0;
        if (!r.U8(frame + 9 + 3 * std::int64_t(c), sampling))
            return -1;
        h[c] = sampling >> 4;
        v[c] = sampling & 0x0F;
        if (h[c] == 0 || v[c] == 0 || h[c] > kJpegMaxSamplingFactor ||
            v[c] > kJpegMaxSamplingFactor)
            return -1;
        hMax = std::max(hMax, h[c]);
        vMax = std::max(vMax, v[c]);
    }
    const auto ceilDiv = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
    std::int64_t blocks = 0;
    for (std::uint32_t c = 0; c < components; ++c)
        blocks += ceilDiv(ceilDiv(width * h[c], hMax), kJpegBlock) *
                  ceilDiv(ceilDiv(height * v[c], vMax), kJpegBlock);
    return ceilDiv(blocks * bitsPerBlock, 8);
}

// The claim, which the candidate's bytes hold when they reach the frame's floor, or where it has
// none, when each of them codes at most kJpegPixelsPerByte.
CandidateShape WithJpegClaim(CandidateShape shape, std::int64_t pixels, std::int64_t floorBytes) {
    shape = WithClaim(shape, pixels, kJpegPixelsPerByte);
    if (floorBytes >= 0)
        shape.claimFits = shape.claimFits && floorBytes <= shape.length;
    return shape;
}

// Walks the segments as the decoder reads them, to the end of image: bytes between segments
// that are not a marker are passed over as the decoder passes them over, and so is the
// entropy-coded data after a start of scan, in which a 0xFF is followed by a stuffed zero or a
// restart marker. A scan needs a frame before it; a second start of image, a marker that no
// decoder knows or a segment too short for its own length is no picture. The picture ends with
// the end of image; a window that ends first leaves a cut picture, which the decoder may still
// show.
CandidateShape ShapeJpeg(HeaderReader& r) {
    constexpr std::uint32_t kStartOfScan = 0xDA;
    constexpr std::uint32_t kEndOfImage = 0xD9;
    constexpr std::uint32_t kStartOfImage = 0xD8;
    constexpr std::uint32_t kFirstReserved = 0x02;
    constexpr std::uint32_t kLastReserved = 0xBF;
    constexpr std::uint32_t kSmallestSegment = 2;
    bool frameSeen = false;
    bool scanSeen = false;
    std::int64_t pixels = 0;
    std::int64_t floorBytes = -1;
    const auto cut = [&] {
        return scanSeen ? WithJpegClaim(WholeWindow(r), pixels, floorBytes) : Impossible(r);
    };
    std::int64_t at = 2; // after the start of image
    for (;;) {
        at = r.Find(at, 0xFF);
        if (at < 0)
            return cut();
        std::int64_t markerAt = at + 1;
        std::uint32_t marker = 0xFF;
        while (marker == 0xFF) {
            if (!r.U8(markerAt, marker))
                return cut();
            if (marker == 0xFF)
                ++markerAt;
        }
        if (marker == 0x00 || IsJpegMarkerWithoutLength(marker)) {
            if (marker == kEndOfImage)
                return scanSeen ? WithJpegClaim(EndsAt(r, markerAt + 1), pixels, floorBytes)
                                : Impossible(r);
            if (marker == kStartOfImage)
                return Impossible(r);
            at = markerAt + 1;
            continue;
        }
        if (marker >= kFirstReserved && marker <= kLastReserved)
            return Impossible(r);
        std::uint32_t length = 0;
        if (!r.Be16(markerAt + 1, length))
            return cut();
        if (length < kSmallestSegment)
            return Impossible(r);
        if (IsJpegStartOfFrame(marker)) {
            std::uint32_t height = 0, width = 0;
            if (!r.Be16(markerAt + 4, height) || !r.Be16(markerAt + 6, width))
                return cut();
            if (width == 0)
                return Impossible(r);
            if (!frameSeen) {
                pixels = std::int64_t(width) * height;
                floorBytes = JpegFrameFloorBytes(r, marker, markerAt + 1, width, height);
            }
            frameSeen = true;
        }
        if (marker == kStartOfScan) {
            if (!frameSeen)
                return Impossible(r);
            scanSeen = true;
        }
        at = markerAt + 1 + length;
    }
}

// The size in bytes of one value of a field type; 0 for a type that the decoder passes over.
std::int64_t TiffTypeSize(std::uint32_t type) {
    switch (type) {
    case 1: // byte
    case 2: // text
    case 6: // signed byte
    case 7: // undefined
        return 1;
    case 3: // short
    case 8: // signed short
        return 2;
    case 4:  // long
    case 9:  // signed long
    case 11: // float
    case 13: // directory
        return 4;
    case 5:  // rational
    case 10: // signed rational
    case 12: // double
        return 8;
    default:
        return 0;
    }
}

// Reads the numbers of a TIFF file in its byte order.
class TiffReader {
public:
    TiffReader(HeaderReader& r, bool bigEndian) : m_r(r), m_bigEndian(bigEndian) {}
    bool U16(std::int64_t offset, std::uint32_t& value) {
        return m_bigEndian ? m_r.Be16(offset, value) : m_r.Le16(offset, value);
    }
    bool U32(std::int64_t offset, std::uint32_t& value) {
        return m_bigEndian ? m_r.Be32(offset, value) : m_r.Le32(offset, value);
    }
    // Value i of a short or long field whose values start at `values`.
    bool Value(std::uint32_t type, std::int64_t values, std::int64_t i, std::uint32_t& value) {
        return type == kTiffShort ? U16(values + 2 * i, value) : U32(values + 4 * i, value);
    }
    HeaderReader& reader() { return m_r; }

private:
    HeaderReader& m_r;
    bool m_bigEndian;
};

// One field of a directory: where its values lie and how many there are.
struct TiffField {
    std::uint32_t type = 0;
    std::int64_t count = 0;
    std::int64_t values = -1; // -1 when the directory has no such field
};

// The pixel data of a directory: its strips or tiles, each a pair of fields of offsets and byte
// counts.
struct TiffPixelData {
    TiffField offsets;
    TiffField counts;
};

// Where the data of one directory ends, or -1 when what the decoder needs of it lies outside the
// window: the directory itself, the values that do not fit in their entries, and every strip or
// tile. The size of the first picture goes to `size`.
std::int64_t TiffDirectoryEnd(TiffReader& t, std::int64_t directory, std::int64_t size[2]) {
    HeaderReader& r = t.reader();
    std::uint32_t entries = 0;
    if (!t.U16(directory, entries) || entries == 0)
        return -1;
    const std::int64_t next = directory + 2 + kTiffDirectoryEntry * entries;
    std::int64_t end = next + 4;
    if (end > r.window())
        return -1;
    TiffPixelData strips, tiles;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::int64_t entry = directory + 2 + kTiffDirectoryEntry * i;
        std::uint32_t tag = 0, type = 0, count = 0, value = 0;
        if (!t.U16(entry, tag) || !t.U16(entry + 2, type) || !t.U32(entry + 4, count) ||
            !t.U32(entry + 8, value))
            return -1;
        const std::int64_t bytes = TiffTypeSize(type) * std::int64_t(count);
        if (bytes == 0)
            continue;
        TiffField field{type, count, entry + 8};
        if (bytes > 4) {
            if (std::int64_t(value) > r.window() - bytes)
                field.values = -1; // a value outside the window is read as missing
            else
                field.values = value;
            if (field.values >= 0)
                end = std::max(end, field.values + bytes);
        }
        const bool number = type == kTiffShort || type == kTiffLong;
        if ((tag == kTiffImageWidth || tag == kTiffImageLength) && number && field.values >= 0) {
            std::uint32_t n = 0;
            if (t.Value(type, field.values, 0, n))
                size[tag - kTiffImageWidth] = n;
        }
        if (!number)
            continue;
        if (tag == kTiffStripOffsets)
            strips.offsets = field;
        else if (tag == kTiffStripByteCounts)
            strips.counts = field;
        else if (tag == kTiffTileOffsets)
            tiles.offsets = field;
        else if (tag == kTiffTileByteCounts)
            tiles.counts = field;
    }
    const TiffPixelData& data = tiles.offsets.values >= 0 ? tiles : strips;
    if (data.offsets.values < 0 || data.counts.values < 0 ||
        data.offsets.count != data.counts.count)
        return -1;
    for (std::int64_t i = 0; i < data.offsets.count; ++i) {
        std::uint32_t offset = 0, count = 0;
        if (!t.Value(data.offsets.type, data.offsets.values, i, offset) ||
            !t.Value(data.counts.type, data.counts.values, i, count))
            return -1;
        if (std::int64_t(offset) > r.window() - std::int64_t(count))
            return -1;
        end = std::max(end, std::int64_t(offset) + count);
    }
    return end;
}

// A header in either byte order with the version 42, then a chain of directories. The first
// directory has to give a size and pixel data (strips or tiles, offsets and byte counts alike in
// number), all of it in the window; a later page counts for the extent when it is whole too. The
// picture ends where the furthest of its directories, values and pixel data ends.
CandidateShape ShapeTiff(HeaderReader& r) {
    std::uint32_t order = 0, version = 0, directory = 0;
    if (!r.U8(0, order))
        return Impossible(r);
    TiffReader t(r, order == 0x4D);
    if (!t.U16(2, version) || version != 42 || !t.U32(4, directory) || directory < kTiffHeader)
        return Impossible(r);
    std::int64_t size[2] = {0, 0};
    std::int64_t end = TiffDirectoryEnd(t, directory, size);
    if (end < 0 || size[0] == 0 || size[1] == 0)
        return Impossible(r);
    for (int page = 1; page < kTiffMaxDirectories; ++page) {
        std::uint32_t entries = 0, next = 0;
        if (!t.U16(directory, entries) ||
            !t.U32(directory + 2 + kTiffDirectoryEntry * entries, next) || next < kTiffHeader)
            break;
        std::int64_t pageSize[2] = {0, 0};
        const std::int64_t pageEnd = TiffDirectoryEnd(t, next, pageSize);
        if (pageEnd < 0)
            break;
        end = std::max(end, pageEnd);
        directory = next;
    }
    // Both sizes may be near 2^32, whose product an int64 cannot hold; past the loader's limit
    // every claim counts alike.
    const auto claimed = static_cast<std::uint64_t>(size[0]) * static_cast<std::uint64_t>(size[1]);
    return WithClaim(EndsAt(r, end),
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

bool IsPngChunkType(const unsigned char type[4]) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i] & ~0x20; // upper case
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

// A critical chunk (its type's first letter in upper case) whose checksum is wrong stops the
// decoder; an ancillary one is passed over.
bool IsCriticalPngChunk(const unsigned char type[4]) {
    return (type[0] & 0x20) == 0;
}

// The image header comes first with its 13 bytes, a size of at least one pixel and a right
// checksum; then chunks follow one another, each with a type of four letters and, when it is
// critical, its checksum, to the end chunk, where the picture ends. Image data cut by the end of
// the window leaves a cut picture. The decoder fails unless the image data inflates to every row,
// so a header that claims more pixels than the image data's bytes could inflate to is no picture.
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
        if (length > kPngMaxLength || !IsPngChunkType(type))
            return Impossible(r);
        const bool isImageData = std::memcmp(type, "IDAT", 4) == 0;
        const std::int64_t dataEnd = at + kPngChunkHead + length;
        std::uint32_t stored = 0, computed = 0;
        if (!r.Be32(dataEnd, stored)) {
            // The window ends inside the chunk: only image data is cut so by a cut file.
            if (!isImageData)
                return Impossible(r);
            imageData += r.window() - (at + kPngChunkHead);
            break;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            shape = EndsAt(r, dataEnd + 4);
            ended = true;
            break;
        }
        if (IsCriticalPngChunk(type) &&
            (!r.Crc32(at + 4, 4 + std::int64_t(length), computed) || computed != stored))
            return Impossible(r);
        if (isImageData)
            imageData += length;
        at = dataEnd + 4;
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

// A version that exists follows the signature; then blocks follow one another (extensions and
// images, each with its data sub-blocks) to the trailer, which ends the picture once an image
// came before it. A byte that starts no block is no picture before the first whole image; after
// it, the decoder shows that image whatever follows, so a damaged trailer or a damaged
// introducer of a later frame ends the picture there. A window that ends first leaves a cut
// picture.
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
    bool imageSeen = false;
    std::uint32_t block = 0, codeSize = 0;
    while (at >= 0 && r.U8(at, block)) {
        if (block == kTrailer) {
            if (!imageSeen)
                return Impossible(r);
            return WithClaim(EndsAt(r, at + 1), pixels, kGifPixelsPerByte);
        }
        if (block == kExtension) {
            at = SkipGifSubBlocks(r, at + 2);
        } else if (block == kImage) {
            if (!r.U8(at + kGifImageDescriptor - 1, flags))
                break;
            // The descriptor and its colour table, then the code size and the image data.
            const std::int64_t codeSizeAt = at + kGifImageDescriptor + GifColourTableBytes(flags);
            if (!r.U8(codeSizeAt, codeSize))
                break;
            if (codeSize == 0 || codeSize > kGifMaxCodeSize)
                return Impossible(r);
            imageSeen = true;
            at = SkipGifSubBlocks(r, codeSizeAt + 1);
        } else if (imageSeen) {
            return WithClaim(EndsAt(r, at), pixels, kGifPixelsPerByte);
        } else {
            return Impossible(r);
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
