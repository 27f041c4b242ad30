#include "docsalvage/CandidateShape.h"
#include "tests/support/ByteFields.h"
#include "tests/support/OfficeCommandLine.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include <zlib.h>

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

// An Intel-order TIFF header whose one directory gives the width and length as longs, and one
// strip of one byte after the directory.
std::vector<unsigned char> tiffClaiming(std::uint32_t width, std::uint32_t length) {
    std::vector<unsigned char> b(64, 0);
    b[0] = 'I';
    b[1] = 'I';
    putLe16(b, 2, 42);
    putLe32(b, 4, 8);
    putLe16(b, 8, 4);
    const std::uint32_t tags[4] = {256, 257, 273, 279};
    const std::uint32_t values[4] = {width, length, 62, 1};
    for (int i = 0; i < 4; ++i) {
        const std::size_t entry = 10 + 12 * static_cast<std::size_t>(i);
        putLe16(b, entry, tags[i]);
        putLe16(b, entry + 2, 4); // a long
        putLe32(b, entry + 4, 1);
        putLe32(b, entry + 8, values[i]);
    }
    return b;
}

std::vector<unsigned char> bytesOf(const QByteArray& b) {
    return std::vector<unsigned char>(b.begin(), b.end());
}
QByteArray toBytes(const std::vector<unsigned char>& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// A PNG of 1-bit pixels, all white: the densest that real image data comes.
QByteArray blankPng(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(1);
    return test::ImageBytes(image, "PNG");
}

// A chunk with its length and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    return test::Be32(std::uint32_t(data.size())) + typed + test::Be32(crc);
}

// A PNG header for 8-bit RGB pixels, `imageData` bytes of image data and the end chunk.
QByteArray pngClaiming(std::uint32_t width, std::uint32_t height, int imageData) {
    QByteArray png =
        QByteArray("\x89PNG\r\n\x1A\n", 8) +
        pngChunk("IHDR", test::Be32(width) + test::Be32(height) + QByteArray("\x08\x02\0\0\0", 5));
    if (imageData > 0)
        png += pngChunk("IDAT", QByteArray(imageData, 'x'));
    return png + pngChunk("IEND", QByteArray());
}

// A JFIF stream whose frame claims the size, with a scan of two bytes.
QByteArray jpegClaiming(int width, int height) {
    return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xFF\xC0\0\x0B\x08", 25) +
           test::Be16(height) + test::Be16(width) +
           QByteArray("\1\1\x11\0\xFF\xDA\0\x08\1\1\0\0\x3F\0\x12\x34\xFF\xD9", 18);
}

// A JFIF stream whose square frame of the given marker has one component for each sampling byte,
// then a scan of `scan` bytes (no 0xFF among them) and the end of image.
QByteArray jpegOverScan(char marker, int side, const QByteArray& sampling, int scan) {
    QByteArray frame = QByteArray(1, '\x08') + test::Be16(side) + test::Be16(side) +
                       QByteArray(1, char(sampling.size()));
    for (qsizetype c = 0; c < sampling.size(); ++c)
        frame += QByteArray(1, char(c + 1)) + QByteArray(1, sampling[c]) + QByteArray(1, '\0');
    return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xFF", 21) +
           QByteArray(1, marker) + test::Be16(int(frame.size()) + 2) + frame +
           QByteArray("\xFF\xDA\0\x08\1\1\0\0\x3F\0", 10) + QByteArray(scan, 'x') + "\xFF\xD9";
}

// A GIF of one pixel on a screen of the size, which the decoder fills.
QByteArray gifClaiming(int width, int height) {
    return "GIF89a" + test::Le16(width) + test::Le16(height) +
           QByteArray("\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;", 20);
}

// A bitmap's file and info headers with the compression, then `pixels` bytes.
QByteArray bmpClaiming(int width, int height, int bits, std::uint32_t compression, int pixels) {
    return "BM" + test::Le32(54 + pixels) + test::Le32(0) + test::Le32(54) + test::Le32(40) +
           test::Le32(width) + test::Le32(height) + test::Le16(1) + test::Le16(bits) +
           test::Le32(compression) + QByteArray(20, '\0') + QByteArray(pixels, '\0');
}

} // namespace

// Whether a candidate's bytes could hold the pixels its header claims, coded as densely as the
// format allows. A PNG whose image data cannot inflate to its rows is no picture at all; the other
// formats' decoders make a picture of the claimed size out of little or nothing.
TEST(CandidateShapeTest, ClaimsAreWeighedAgainstTheBytesThatCouldHoldThem) {
    const struct {
        const char* name;
        PictureFormat format;
        QByteArray bytes;
        bool possible;
        bool claimFits;
    } cases[] = {
        {"blank PNG of 30 megapixels", PictureFormat::Png, blankPng(5000, 6000), true, true},
        {"PNG claiming 30 megapixels without image data", PictureFormat::Png,
         pngClaiming(6000, 5000, 0), false, false},
        {"PNG claiming more than its image data inflates to", PictureFormat::Png,
         pngClaiming(6000, 5000, 80000), false, false},
        {"PNG small enough to leave to the decoder", PictureFormat::Png, pngClaiming(10, 10, 0),
         true, true},
        {"JPEG claiming 30 megapixels in 47 bytes", PictureFormat::Jpeg, jpegClaiming(6000, 5000),
         true, false},
        {"JPEG of 8 by 8 pixels", PictureFormat::Jpeg, jpegClaiming(8, 8), true, true},
        // 5,792 by 5,792 grey pixels are 524,176 blocks: sequential coding spends two bits on
        // each, 131,044 bytes, and progressive coding one.
        {"baseline JPEG of 33 megapixels over 66 KB", PictureFormat::Jpeg,
         jpegOverScan('\xC0', 5792, "\x11", 66 * 1024), true, false},
        {"baseline JPEG of 33 megapixels over 128 KB", PictureFormat::Jpeg,
         jpegOverScan('\xC0', 5792, "\x11", 131044), true, true},
        {"progressive JPEG of 33 megapixels over 66 KB", PictureFormat::Jpeg,
         jpegOverScan('\xC2', 5792, "\x11", 66 * 1024), true, true},
        {"baseline colour JPEG of 33 megapixels over 128 KB", PictureFormat::Jpeg,
         jpegOverScan('\xC0', 5792, "\x22\x11\x11", 131044), true, false},
        {"arithmetic JPEG of 33 megapixels over 66 KB", PictureFormat::Jpeg,
         jpegOverScan('\xC9', 5792, "\x11", 66 * 1024), true, true},
        {"GIF screen of 30 megapixels", PictureFormat::Gif, gifClaiming(6000, 5000), true, false},
        {"GIF of one pixel", PictureFormat::Gif, gifClaiming(1, 1), true, true},
        {"bitmap rows past the candidate", PictureFormat::Bmp, bmpClaiming(100, 100, 24, 0, 300),
         true, false},
        {"bitmap whose rows are there", PictureFormat::Bmp, bmpClaiming(10, 10, 24, 0, 400), true,
         true},
        {"run-length bitmap of 30 megapixels", PictureFormat::Bmp,
         bmpClaiming(6000, 5000, 8, 1, 300), true, false},
        {"TIFF claiming the most pixels", PictureFormat::Tiff,
         toBytes(tiffClaiming(0xFFFFFFFFu, 0xFFFFFFFFu)), true, false},
    };
    for (const auto& c : cases) {
        MemorySource source(bytesOf(c.bytes));
        const CandidateShape shape = ShapeCandidate(c.format, source, 0, source.size());
        EXPECT_EQ(shape.possible, c.possible) << c.name;
        if (shape.possible) {
            EXPECT_EQ(shape.claimFits, c.claimFits) << c.name;
        }
    }
}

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

namespace {

// A picture Qt writes in the format, with a gradient that does not compress to nothing.
QByteArray written(const char* format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 5 % 256, y * 3 % 256, (x + y) % 256));
    return test::ImageBytes(image, format);
}

// A complete GIF of one pixel.
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                      "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                      "\x02\x02"
                      "D\x01\x00;",
                      43);

QByteArray withByte(QByteArray bytes, qsizetype at, char value) {
    bytes[at] = value;
    return bytes;
}

} // namespace

// A picture's structure tells where it ends, whatever follows it; a structure that breaks is no
// picture, except where the decoder passes over what broke.
TEST(CandidateShapeTest, StructureEndsThePictureOrRefusesIt) {
    const QByteArray png = written("PNG", 40, 30);
    const QByteArray jpeg = written("JPEG", 40, 30);
    const QByteArray tiff = written("TIFF", 40, 30);
    // The first chunk after the image header in what Qt writes.
    const qsizetype afterHeader = 8 + 25;
    const QByteArray ancillary =
        QByteArray("\0\0\0\4teXt", 8) + "abcd" + QByteArray("\0\0\0\0", 4); // checksum wrong
    const struct {
        const char* name;
        PictureFormat format;
        QByteArray bytes;
        qsizetype length; // -1: no picture
    } cases[] = {
        {"PNG", PictureFormat::Png, png, png.size()},
        {"JPEG", PictureFormat::Jpeg, jpeg, jpeg.size()},
        {"TIFF", PictureFormat::Tiff, tiff, tiff.size()},
        {"GIF", PictureFormat::Gif, kGif, kGif.size()},
        {"PNG whose image data checksum is wrong", PictureFormat::Png,
         withByte(png, png.indexOf("IDAT") + 6, '\x5A'), -1},
        {"PNG with a wrong checksum on an ancillary chunk", PictureFormat::Png,
         QByteArray(png).insert(afterHeader, ancillary), png.size() + ancillary.size()},
        {"JPEG with a reserved marker", PictureFormat::Jpeg, withByte(jpeg, 3, '\x02'), -1},
        {"TIFF whose directory lies past the end", PictureFormat::Tiff,
         QByteArray(tiff).replace(4, 4, test::Le32(std::uint32_t(tiff.size() + 100))), -1},
        {"GIF with a code size past the largest", PictureFormat::Gif, withByte(kGif, 37, '\x0C'),
         -1},
        // The decoder shows a whole first image whatever follows it.
        {"GIF whose trailer is damaged", PictureFormat::Gif, withByte(kGif, 42, '\xBB'),
         kGif.size() - 1},
        {"GIF whose first block is damaged", PictureFormat::Gif, withByte(kGif, 19, '\xBB'), -1},
    };
    for (const auto& c : cases) {
        // Bytes after the picture that no format would end at.
        MemorySource source(bytesOf(c.bytes + QByteArray(4000, '\x5A')));
        const CandidateShape shape = ShapeCandidate(c.format, source, 0, source.size());
        EXPECT_EQ(shape.possible, c.length >= 0) << c.name;
        if (c.length >= 0) {
            EXPECT_EQ(shape.length, c.length) << c.name;
        }
    }
}

// A multi-page TIFF reaches as far as the furthest of its pages.
TEST(CandidateShapeTest, TiffExtentTakesEveryPage) {
    QByteArray two = QByteArray("II*\0", 4) + test::Le32(8);
    const auto directory = [](std::uint32_t strip, std::uint32_t next) {
        const auto entry = [](int tag, std::uint32_t value) {
            return test::Le16(tag) + test::Le16(4) + test::Le32(1) + test::Le32(value);
        };
        return test::Le16(4) + entry(256, 1) + entry(257, 1) + entry(273, strip) + entry(279, 4) +
               test::Le32(next);
    };
    two += directory(200, 100);
    two += QByteArray(100 - two.size(), '\0');
    two += directory(300, 0);
    two += QByteArray(400 - two.size(), '\0');
    MemorySource source(bytesOf(two));
    const CandidateShape shape = ShapeCandidate(PictureFormat::Tiff, source, 0, source.size());
    EXPECT_TRUE(shape.possible);
    EXPECT_EQ(shape.length, 304);
}
