#include "docsalvage/CImageExtractor.h"
#include "docsalvage/FileUtils.h"
#include "platform/RecordingControls.h"
#include "tests/support/ByteFields.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/SalvageLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableStretch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace mendora {
namespace {

using Bytes = QByteArray;
using test::Be16;
using test::Be32;
using test::Le16;
using test::Le32;

// The image in the format; a format that Qt cannot write fails the test.
Bytes Saved(const QImage& image, const char* format) {
    const Bytes bytes = test::ImageBytes(image, format);
    EXPECT_FALSE(bytes.isEmpty()) << format;
    return bytes;
}

Bytes Encode(const char* format, QColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return Saved(image, format);
}

// Qt writes no GIF; this is a complete 1x1 GIF89a.
const Bytes kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                 "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                 "D\x01\x00;",
                 43);

// What the status text gets when the carving passed candidates over.
const QString kPassedOver =
    QStringLiteral("Some image candidates were skipped: too many were not pictures...\r\n");

QStringList StoredNames(const QString& picturesFolder) {
    return QDir(picturesFolder).entryList(QDir::Files, QDir::Name);
}

// The real converter, with what it was asked to load kept: the candidate's extension and size.
class WatchingConverter : public platform::CAxImage {
public:
    std::int32_t LoadImageFile(const QString& path, std::int32_t type) override {
        loads.append(QFileInfo(path).suffix() + QLatin1Char(':') +
                     QString::number(QFileInfo(path).size()));
        return acceptLoads ? CAxImage::LoadImageFile(path, type) : 0;
    }
    bool acceptLoads = false;
    QStringList loads;
};

// Loads every candidate but cannot write JPEG.
class NoJpegConverter : public platform::CAxImage {
public:
    std::int32_t SaveImageFile(const QString&, std::int32_t) override { return 0; }
};

class ImageCarvingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.file(QStringLiteral("tmp"))));
        QDir().mkpath(m_dir.file(QStringLiteral("tmp")));
        QDir().mkpath(m_out);
    }
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    QString Input(const Bytes& bytes) {
        const QString path = m_dir.file(QStringLiteral("input.doc"));
        EXPECT_TRUE(test::WriteFile(path, bytes));
        return path;
    }
    void Carve(const Bytes& bytes, platform::CAxImage& converter) {
        CImageExtractor extractor;
        extractor.ExtractImages(Input(bytes), m_out, &m_status, &m_progress, &converter);
        m_tempFolder = extractor.m_tempFolder;
        EXPECT_FALSE(QFileInfo::exists(m_tempFolder)) << "temporary folder left after the scan";
    }

    test::TempDir m_dir;
    QByteArray m_oldTmp;
    const QString m_out = m_dir.file(QStringLiteral("out"));
    const QString m_pictures = m_out + QStringLiteral("/pictures");
    QString m_tempFolder;
    platform::RecordingProgressBar m_progress;
    platform::RecordingStatusText m_status;
};

struct SignatureCase {
    const char* name;
    int length;
    int offset;
    Bytes bytes;
    QStringList expectedLoads; // extension:candidate size
};

class SignatureCases : public ImageCarvingTest,
                       public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureCases, GiveTheCandidates) {
    const SignatureCase& c = GetParam();
    Bytes input(c.length, '\0');
    input.replace(c.offset, c.bytes.size(), c.bytes);
    WatchingConverter converter;
    Carve(input, converter);
    EXPECT_EQ(converter.loads, c.expectedLoads);
    EXPECT_FALSE(QFileInfo::exists(m_pictures));
}

// The headers of pictures without their pixels: enough to be taken for a picture of the format.
Bytes BmpHeader(int width = 1, int height = 1, std::uint32_t fileSize = 58,
                std::uint32_t reserved = 0, std::uint32_t pixelOffset = 54) {
    return "BM" + Le32(fileSize) + Le32(reserved) + Le32(pixelOffset) + Le32(40) + Le32(width) +
           Le32(std::uint32_t(height)) + Le16(1) + Le16(24) + Le32(0);
}
// Start of image, the JFIF segment (its length in bytes 4 and 5), a frame of 2 by 2 pixels, then
// the start of a scan.
Bytes JfifHeader(int app0Length = 16) {
    return Bytes("\xFF\xD8\xFF\xE0", 4) + Be16(app0Length) + Bytes("JFIF\0\x01\x01\0", 8) +
           Bytes(app0Length - 10, '\1') + Bytes("\xFF\xC0\0\x0B\x08\0\2\0\2\1\1\x11\0", 13) +
           Bytes("\xFF\xDA", 2) + Be16(8) + Bytes(6, '\0');
}
const Bytes kPngSignature("\x89PNG\r\n\x1A\n", 8);
// A chunk with its length and checksum.
Bytes PngChunk(const char* type, const Bytes& data) {
    const Bytes typed = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    return Be32(std::uint32_t(data.size())) + typed + Be32(crc);
}
Bytes PngHeader(std::uint32_t width = 1) {
    return kPngSignature + PngChunk("IHDR", Be32(width) + Be32(1) + Bytes("\x08\x02\0\0\0", 5));
}
// A PNG cut inside its image data, which claims a thousand bytes.
Bytes PngCutInItsImageData() {
    return PngHeader() + Be32(1000) + "IDAT";
}
// A directory right after the header: a size of one pixel and one strip of one byte after it.
Bytes TiffIntelHeader(std::uint32_t directory = 8) {
    const auto entry = [](int tag, std::uint32_t value) {
        return Le16(tag) + Le16(4) + Le32(1) + Le32(value);
    };
    return Bytes("II*\0", 4) + Le32(directory) + Le16(4) + entry(256, 1) + entry(257, 1) +
           entry(273, directory + 54) + entry(279, 1) + Le32(0);
}
Bytes TiffMotorolaHeader() {
    const auto entry = [](int tag, std::uint32_t value) {
        return Be16(tag) + Be16(4) + Be32(1) + Be32(value);
    };
    return Bytes("MM\0*", 4) + Be32(8) + Be16(4) + entry(256, 1) + entry(257, 1) + entry(273, 62) +
           entry(279, 1) + Be32(0);
}
Bytes GifHeader(const char* version = "89a") {
    return "GIF" + Bytes(version) + Le16(1) + Le16(1) + Bytes(3, '\0');
}
// An image of one pixel: its descriptor, a code size and one sub-block of data.
const Bytes kGifImage(",\0\0\0\0\1\0\1\0\0\2\2D\1\0", 15);

// The candidate's extension and size for each hit: the structure checks pass what the format
// allows and cut where the structure tells the picture's end.
INSTANTIATE_TEST_SUITE_P(
    Signatures, SignatureCases,
    ::testing::Values(
        SignatureCase{"Bmp", 100, 10, BmpHeader(), {"bmp:58"}},
        // The signature leaves bytes 4 and 5 alone; the decoder follows them as the length of
        // the JFIF segment, even one that holds no data.
        SignatureCase{"JfifWhateverBytes4And5",
                      100,
                      10,
                      JfifHeader().replace(4, 2, Bytes("\0\2", 2)),
                      {"Jpg:90"}},
        SignatureCase{"ExifNotFound", 100, 10, JfifHeader().replace(3, 1, "\xE1"), {}},
        SignatureCase{"JfifWithoutZeroNotFound", 100, 10, JfifHeader().replace(10, 1, "x"), {}},
        // A TIFF ends where its directory and strips end, not with the window.
        SignatureCase{"TiffIntel", 100, 10, TiffIntelHeader(), {"Tif:63"}},
        SignatureCase{"TiffMotorola", 100, 10, TiffMotorolaHeader(), {"Tif:63"}},
        SignatureCase{
            "TiffStripPastTheEnd", 100, 10, TiffIntelHeader().replace(42, 4, Le32(200)), {}},
        SignatureCase{
            "TiffWithoutStrips", 100, 10, TiffIntelHeader().replace(34, 2, Le16(300)), {}},
        SignatureCase{
            "TiffMotorolaWrongMagic", 100, 10, TiffMotorolaHeader().replace(3, 1, "+"), {}},
        SignatureCase{"Png", 100, 10, PngCutInItsImageData(), {"Png:90"}},
        SignatureCase{"PngBroken", 100, 10, PngHeader().replace(7, 1, "x"), {}},
        SignatureCase{
            "PngHeaderChecksumWrong", 100, 10, PngCutInItsImageData().replace(29, 1, "\xFF"), {}},
        SignatureCase{"PngNextChunkNoChunk", 100, 10, PngHeader() + Be32(4) + "a\1cd", {}},
        SignatureCase{"Gif", 100, 10, kGif, {"Gif:43"}},
        // A GIF cut by the window inside its image data.
        SignatureCase{"GifCut", 36, 10, GifHeader() + kGifImage.left(13), {"Gif:26"}},
        // Where a block starts, a byte that starts none.
        SignatureCase{"GifStrayByte", 100, 10, GifHeader() + Bytes(1, '\xFF'), {}},
        SignatureCase{"GifTrailerWithoutImage", 100, 10, GifHeader() + ";", {}},
        // The bytes of a candidate are scanned again: the second header lies inside the first
        // candidate.
        SignatureCase{"EveryHitCounts", 100, 10, BmpHeader() + BmpHeader(), {"bmp:58", "bmp:56"}},
        SignatureCase{"LastTestedPosition", 40, 29, GifHeader().left(11), {"Gif:11"}},
        // The last ten positions are tested as well, with what the input holds after them.
        SignatureCase{"LastTenPositionsTested", 40, 30, GifHeader().left(10), {"Gif:10"}},
        SignatureCase{"BlockShorterThanElevenTested", 10, 0, GifHeader().left(10), {"Gif:10"}},
        // Headers that no picture of the format has: nothing is copied.
        SignatureCase{"BareBm", 100, 10, "BM", {}},
        SignatureCase{"BmpNoWidth", 100, 10, BmpHeader(0), {}},
        SignatureCase{"BmpHeaderRunsOverTheEnd", 100, 80, BmpHeader().left(20), {}},
        SignatureCase{"JfifBareSignature", 100, 10, JfifHeader().left(11), {}},
        SignatureCase{"JfifWithoutScan", 100, 10, JfifHeader().left(33), {}},
        // The decoder needs a frame before the scan.
        SignatureCase{"JfifScanWithoutFrame", 100, 10, JfifHeader().remove(20, 13), {}},
        // A second start of image in the scan's data.
        SignatureCase{"JfifStartOfImageInTheScan", 100, 10, JfifHeader() + "\xFF\xD8\xFF\xD9", {}},
        SignatureCase{"JfifSegmentPastTheEnd", 100, 10, JfifHeader().replace(4, 2, "\x12\x34"), {}},
        SignatureCase{"TiffBareSignature", 100, 10, "II*", {}},
        SignatureCase{"TiffIntelWrongVersion", 100, 10, TiffIntelHeader().replace(3, 1, "\1"), {}},
        SignatureCase{"TiffDirectoryPastTheEnd", 100, 10, TiffIntelHeader(85), {}},
        SignatureCase{"PngBareSignature", 100, 10, kPngSignature, {}},
        SignatureCase{"PngHeaderNotFirst", 100, 10, Bytes(PngHeader()).replace(12, 4, "gAMA"), {}},
        SignatureCase{"PngNoWidth", 100, 10, PngHeader(0), {}},
        SignatureCase{"GifBareSignature", 100, 10, "GIF", {}},
        SignatureCase{"GifUnknownVersion", 100, 10, GifHeader("88a"), {}},
        // The decoder reads a bitmap whose file header was damaged: it is still a candidate.
        SignatureCase{"BmpReservedSet", 100, 10, BmpHeader(1, 1, 58, 0x4D42), {"bmp:58"}},
        SignatureCase{"BmpPixelsInsideTheHeaders", 100, 10, BmpHeader(1, 1, 58, 0, 20), {"bmp:58"}},
        SignatureCase{"BmpFileSizeZero", 100, 10, BmpHeader(1, 1, 0), {"bmp:58"}},
        // Where the header tells the end, the candidate stops there.
        SignatureCase{"BmpEndsAfterItsPixels", 2000, 10, BmpHeader(1, 1, 58), {"bmp:58"}},
        // A pixel offset inside the palette: the decoder reads the rows after the palette.
        SignatureCase{"BmpPixelsAfterThePalette",
                      2000,
                      10,
                      BmpHeader(1, 1, 58).replace(28, 2, Le16(8)),
                      {"bmp:1082"}},
        SignatureCase{"BmpFileSizeBeyondThePixels", 4000, 10, BmpHeader(1, 1, 3000), {"bmp:3000"}},
        SignatureCase{"JfifEndsWithEndOfImage", 100, 10, JfifHeader() + "\x12\xFF\xD9", {"Jpg:46"}},
        SignatureCase{"PngEndsWithItsEndChunk",
                      100,
                      10,
                      PngHeader() + Be32(0) + "IEND" + Be32(0),
                      {"Png:45"}},
        SignatureCase{"GifEndsWithItsTrailer",
                      100,
                      10,
                      GifHeader() + Bytes("!\xF9\1\0\0", 5) + kGifImage + ";",
                      {"Gif:34"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageCarvingTest, CandidateIsAtMostTenPiecesOf64KB) {
    Bytes input(1 << 20, '\0');
    // A picture of 1000 by 1000 pixels would run past ten pieces.
    const Bytes header = BmpHeader(1000, 1000, 3000054);
    input.replace(1000, header.size(), header);
    input.replace((1 << 20) - 100, header.size(), header);
    WatchingConverter converter;
    Carve(input, converter);
    EXPECT_EQ(converter.loads, QStringList({"bmp:655360", "bmp:100"}));
}

std::int64_t CopiedBytes(const QStringList& loads) {
    std::int64_t bytes = 0;
    for (const QString& load : loads)
        bytes += load.section(QLatin1Char(':'), 1).toLongLong();
    return bytes;
}

// A whole JFIF stream, from its start to its end of image, whose frame claims 6000 by 5000 pixels.
Bytes JfifClaiming() {
    return JfifHeader().replace(25, 4, Be16(5000) + Be16(6000)) + "\xFF\xD9";
}
// A whole GIF with one pixel on a screen of 6000 by 5000.
Bytes GifClaiming() {
    return "GIF89a" + Le16(6000) + Le16(5000) + Bytes(3, '\0') + kGifImage + ";";
}

struct FloodCase {
    const char* name;
    Bytes unit;
    bool anyCandidate; // whether the repeated bytes make candidates at all
};

class FloodCases : public ImageCarvingTest, public ::testing::WithParamInterface<FloodCase> {};

// 256 KB of one signature or header, repeated: what is copied stays within the input's bound,
// however many hits there are.
TEST_P(FloodCases, CopyWithinTheBound) {
    const FloodCase& c = GetParam();
    constexpr int kLength = 256 * 1024;
    Bytes input;
    while (input.size() < kLength)
        input += c.unit;
    input.truncate(kLength);
    WatchingConverter converter;
    Carve(input, converter);
    const std::int64_t bound = CImageExtractor::WorkBound(kLength);
    EXPECT_LE(CopiedBytes(converter.loads) +
                  converter.loads.size() * CImageExtractor::kCandidateCost,
              bound);
    if (c.anyCandidate) {
        // Without the bound, each hit would copy the rest of the input.
        EXPECT_GT(converter.loads.size(), 0);
        EXPECT_LT(converter.loads.size(), kLength / c.unit.size());
    } else {
        EXPECT_TRUE(converter.loads.isEmpty());
    }
    // The status text tells when the bound passed candidates over.
    EXPECT_EQ(m_status.text().endsWith(kPassedOver), c.anyCandidate)
        << m_status.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FloodCases,
    ::testing::Values(FloodCase{"Bm", "BM", false}, FloodCase{"Jfif", JfifHeader().left(11), false},
                      FloodCase{"TiffIntel", "II*\0", false},
                      FloodCase{"TiffMotorola", Bytes("MM\0*", 4), false},
                      FloodCase{"Png", kPngSignature, false}, FloodCase{"Gif", "GIF", false},
                      FloodCase{"BmpHeaders", BmpHeader(1000, 1000, 3000054), true},
                      // Each header's structure breaks where the next one starts.
                      FloodCase{"JfifHeaders", JfifHeader(), false},
                      FloodCase{"TiffHeaders", TiffIntelHeader().replace(34, 2, Le16(300)), false},
                      FloodCase{"PngHeaders", PngHeader(), false},
                      // Of a length that 256 KB holds whole: a header cut by the end of the
                      // input would be a cut picture.
                      FloodCase{"GifHeaders", GifHeader() + Bytes(3, '\xFF'), false},
                      // Whole structures that claim more pixels than their bytes could hold.
                      FloodCase{"JfifClaims", JfifClaiming(), true},
                      FloodCase{"GifClaims", GifClaiming(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers that each claim 30 megapixels: the decoder would fill and the converter encode every
// one, so what the headers claim is bounded as well, though each candidate is small.
TEST_F(ImageCarvingTest, PixelsThatHeadersClaimStayWithinTheBound) {
    constexpr int kLength = 64 * 1024;
    constexpr std::int64_t kClaimed = 6000 * 5000;
    const Bytes header = BmpHeader(6000, 5000, 90000054);
    Bytes input;
    while (input.size() < kLength)
        input += header;
    input.truncate(kLength);
    WatchingConverter converter;
    Carve(input, converter);
    EXPECT_GT(converter.loads.size(), 0);
    EXPECT_LE(converter.loads.size() * kClaimed, CImageExtractor::PixelBound(kLength));
}

std::int64_t PeakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// A blank scanned page: 5000 by 6000 pixels of one bit, a few KB as a PNG; the mark keeps any two
// pages apart.
Bytes BlankPage(int mark) {
    QImage page(5000, 6000, QImage::Format_Mono);
    page.fill(1);
    page.setPixel(mark, 0, 0);
    return Saved(page, "PNG");
}

// A Word 97-2003 file of blank scanned pages: a compound file's header, then in its sectors a line
// of text before each page's picture.
struct ScannedDocument {
    Bytes bytes;
    std::vector<qsizetype> pageOffsets;
};

ScannedDocument ScannedPages(int pages) {
    constexpr int kSector = test::CfbBuilder::kSectorSize;
    Bytes sectors;
    ScannedDocument document;
    for (int n = 0; n < pages; ++n) {
        sectors += "Scanned page " + Bytes::number(n + 1) + Bytes(100, ' ');
        document.pageOffsets.push_back(test::CfbBuilder::offsetOf(0) + sectors.size());
        sectors += BlankPage(n);
    }
    test::CfbBuilder cfb;
    for (int sector = 0; qsizetype(sector) * kSector < sectors.size(); ++sector)
        cfb.setSector(sector, sectors.mid(qsizetype(sector) * kSector, kSector));
    document.bytes = cfb.build();
    return document;
}

// Pages of 30 megapixels in a few KB each claim together more pixels than candidates that are no
// pictures may, yet every page decodes, so every page is stored: as carved (the rest of the file
// from its start) since the converter writes no JPEG.
TEST_F(ImageCarvingTest, EveryScannedPageIsStoredWhateverThePixelsTheyClaim) {
    constexpr int kPages = 8;
    constexpr std::int64_t kPagePixels = 5000 * 6000;
    const ScannedDocument document = ScannedPages(kPages);
    ASSERT_GT(kPages * kPagePixels, CImageExtractor::PixelBound(document.bytes.size()));
    NoJpegConverter converter;
    Carve(document.bytes, converter);
    QStringList expected;
    for (int n = 0; n < kPages; ++n)
        expected << QStringLiteral("Image%1.Png").arg(n);
    ASSERT_EQ(StoredNames(m_pictures), expected);
    for (int n = 0; n < kPages; ++n)
        EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image%1.Png").arg(n)),
                  document.bytes.mid(document.pageOffsets[n]))
            << n;
    EXPECT_EQ(m_status.text(), QStringLiteral("Extracting images done...\r\n"));
    EXPECT_LT(PeakMemoryBytes(), 300 << 20);
}

// Takes no bitmap and writes no JPEG: the pictures that it loads are stored as carved.
class NoBitmapConverter : public NoJpegConverter {
public:
    std::int32_t LoadImageFile(const QString& path, std::int32_t type) override {
        return type == Bmp ? 0 : NoJpegConverter::LoadImageFile(path, type);
    }
};

// A flood of bitmap headers, each claiming 30 megapixels in 54 bytes, then pictures: the flood is
// cut once it has spent the bounds, and the status text and the log say so; the pictures after it
// are stored all the same, exact.
TEST_F(ImageCarvingTest, PicturesAfterACutFloodAreStored) {
    const Bytes header = BmpHeader(6000, 5000, 90000054);
    Bytes input;
    while (input.size() < 64 * 1024)
        input += header;
    const qsizetype pngAt = input.size();
    input += Encode("PNG", Qt::blue);
    const qsizetype gifAt = input.size();
    input += kGif + Bytes(100, '\0');
    const test::SalvageLog log;
    NoBitmapConverter converter;
    Carve(input, converter);
    ASSERT_EQ(StoredNames(m_pictures), QStringList({"Image0.Png", "Image1.Gif"}));
    EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image0.Png")), input.mid(pngAt));
    EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image1.Gif")), input.mid(gifAt));
    EXPECT_EQ(m_status.text(), QStringLiteral("Extracting images done...\r\n") + kPassedOver);
    EXPECT_TRUE(std::any_of(log.messages().begin(), log.messages().end(), [](const QString& m) {
        return m.contains(QStringLiteral("picture carving passed over"));
    })) << log.messages().join(QLatin1Char('\n')).toStdString();
}

// An input of pictures between other bytes, with where each picture lies.
struct PictureRun {
    Bytes bytes;
    std::vector<qsizetype> offsets;
    std::vector<Bytes> pictures;
    QStringList names; // as stored: Image<N>.<carved extension>

    void add(const Bytes& picture, const char* extension) {
        names << QStringLiteral("Image%1.%2").arg(pictures.size()).arg(QLatin1String(extension));
        offsets.push_back(bytes.size());
        pictures.push_back(picture);
        bytes += picture;
    }
    void text(qsizetype length) {
        bytes += Bytes("picture text ").repeated(length / 13 + 1).left(length);
    }
};

// A different 16 by 16 grey TIFF for each n: 256 pixel bytes and a directory, under 1 KB.
Bytes SmallTiff(int n) {
    QImage image(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.scanLine(y)[x] = static_cast<uchar>((x * 16 + y * 3 + n * 7) & 0xFF);
    const Bytes tiff = Saved(image, "TIFF");
    EXPECT_LT(tiff.size(), 1024);
    return tiff;
}

PictureRun SmallTiffsEveryKilobyte(int count) {
    PictureRun run;
    for (int n = 0; n < count; ++n) {
        const qsizetype start = run.bytes.size();
        run.add(SmallTiff(n), "Tif");
        run.bytes += Bytes(1024 - (run.bytes.size() - start), '\0');
    }
    return run;
}

// Twelve pictures of five formats, text between them.
void AddTwelvePictures(PictureRun& run) {
    const struct {
        const char* format;
        const char* extension;
    } pictures[] = {{"PNG", "Png"},   {"JPEG", "Jpg"}, {"TIFF", "Tif"}, {"PNG", "Png"},
                    {nullptr, "Gif"}, {"JPEG", "Jpg"}, {"BMP", "bmp"},  {"PNG", "Png"},
                    {"JPEG", "Jpg"},  {"TIFF", "Tif"}, {"PNG", "Png"},  {"JPEG", "Jpg"}};
    int n = 0;
    for (const auto& p : pictures) {
        run.text(300);
        const QColor colour = QColor::fromHsv(n * 30, 200, 200);
        run.add(p.format ? test::PictureBytes(p.format, 160 + 8 * n, 120 + 6 * n, colour) : kGif,
                p.extension);
        ++n;
    }
    run.text(300);
}

// Eight of them.
void AddEightPictures(PictureRun& run) {
    PictureRun twelve;
    AddTwelvePictures(twelve);
    for (const int n : {0, 1, 2, 4, 6, 7, 9, 11}) {
        run.text(200);
        run.add(twelve.pictures[size_t(n)],
                twelve.names[n].section(QLatin1Char('.'), 1).toLatin1().constData());
    }
    run.text(200);
}

PictureRun TwelveAfterJfifHeaders(int fakes) {
    PictureRun run;
    for (int n = 0; n < fakes; ++n)
        run.bytes += JfifHeader(18).remove(22, 13); // 32 bytes, each with the start of a scan
    AddTwelvePictures(run);
    return run;
}

// A PNG header whose image data claims 70,000 bytes: checking it reads that far ahead, over the
// headers after it and the pictures, to a checksum that is wrong.
PictureRun EightAfterFarReachingPngHeaders(int fakes) {
    constexpr std::uint32_t kReach = 70000;
    PictureRun run;
    for (int n = 0; n < fakes; ++n)
        run.bytes += PngHeader(16) + Be32(kReach) + "IDAT";
    AddEightPictures(run);
    run.text(kReach + 1000);
    return run;
}

// A GIF of the given screen size with a two-colour table and `frames` images of one pixel, each
// after a graphic control extension, then its trailer.
Bytes GifOfFrames(int width, int height, int frames) {
    Bytes gif = "GIF89a" + Le16(width) + Le16(height) + Bytes("\x80\0\0\xff\xff\xff\0\0\0", 9);
    for (int n = 0; n < frames; ++n)
        gif += Bytes("!\xF9\4\1\0\0\0\0", 8) + kGifImage;
    return gif + ";";
}
// A GIF whose trailer byte is damaged.
Bytes GifWithDamagedTrailer() {
    Bytes gif = GifOfFrames(320, 240, 1);
    gif[gif.size() - 1] = '\xBB';
    return gif;
}
// An animation whose second frame starts with a damaged introducer.
Bytes AnimationWithDamagedSecondFrame() {
    Bytes gif = GifOfFrames(100, 80, 2);
    const qsizetype second = gif.indexOf("!\xF9", gif.indexOf(','));
    gif[second] = '\x11';
    return gif;
}

// Damaged GIFs among zeros between intact pictures: the decoder shows their first image, so they
// are stored, and the pictures around them come out exact.
PictureRun DamagedGifsAmongZeros() {
    PictureRun run;
    run.bytes += Bytes(500, '\0');
    run.add(Encode("PNG", Qt::blue), "Png");
    run.bytes += Bytes(500, '\0');
    run.add(GifWithDamagedTrailer(), "Gif");
    run.bytes += Bytes(500, '\0');
    run.add(kGif, "Gif");
    run.bytes += Bytes(500, '\0');
    run.add(AnimationWithDamagedSecondFrame(), "Gif");
    run.bytes += Bytes(500, '\0');
    run.add(Encode("JPEG", Qt::green), "Jpg");
    run.bytes += Bytes(500, '\0');
    return run;
}

struct PictureRunCase {
    const char* name;
    PictureRun (*build)();
};

class PictureRunCases : public ImageCarvingTest,
                        public ::testing::WithParamInterface<PictureRunCase> {};

// Every picture is stored, exact, under its number in the order of the input, whatever came
// before it.
TEST_P(PictureRunCases, StoreEveryPicture) {
    const PictureRun run = GetParam().build();
    NoJpegConverter converter;
    Carve(run.bytes, converter);
    QStringList stored = StoredNames(m_pictures);
    SortByFileNumber(stored);
    ASSERT_EQ(stored, run.names);
    for (size_t n = 0; n < run.pictures.size(); ++n) {
        // Stored as carved: the picture's own bytes, then what the window holds after them.
        const Bytes bytes = test::ReadFile(m_pictures + QLatin1Char('/') + run.names[qsizetype(n)]);
        EXPECT_EQ(bytes.left(run.pictures[n].size()), run.pictures[n])
            << run.names[qsizetype(n)].toStdString();
        EXPECT_EQ(bytes, run.bytes.mid(run.offsets[n], bytes.size())) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PictureRunCases,
    ::testing::Values(
        PictureRunCase{"FourHundredTiffs", [] { return SmallTiffsEveryKilobyte(400); }},
        PictureRunCase{"HundredFiftyTiffs", [] { return SmallTiffsEveryKilobyte(150); }},
        PictureRunCase{"TwelveAfterSixHundredJfifHeaders",
                       [] { return TwelveAfterJfifHeaders(600); }},
        PictureRunCase{"TwelveAlone", [] { return TwelveAfterJfifHeaders(0); }},
        PictureRunCase{"EightAfterThousandPngHeaders",
                       [] { return EightAfterFarReachingPngHeaders(1000); }},
        PictureRunCase{"EightAfterHundredPngHeaders",
                       [] { return EightAfterFarReachingPngHeaders(100); }},
        PictureRunCase{"DamagedGifsAmongZeros", DamagedGifsAmongZeros}),
    [](const auto& info) { return std::string(info.param.name); });

// Impossible headers around real pictures give no candidate and take nothing from the pictures:
// each is stored as it is when it stands alone, and one stored as carved holds the rest of the
// window after it, as it always has.
TEST_F(ImageCarvingTest, ImpossibleHeadersNextToPicturesLeaveThemExact) {
    const Bytes png = Encode("PNG", Qt::blue);
    const Bytes junk = "BMBMBM" + BmpHeader(0) + kPngSignature;
    Bytes input = junk + png + "GIF88a" + Bytes("II*\1", 4) + kGif + JfifHeader().left(11) + "BM";
    input += Bytes(300, '\0');
    const qsizetype pngAt = junk.size();
    const qsizetype gifAt = input.indexOf(kGif);
    {
        NoJpegConverter converter;
        Carve(input, converter);
        ASSERT_EQ(StoredNames(m_pictures), QStringList({"Image0.Png", "Image1.Gif"}));
        EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image0.Png")), input.mid(pngAt));
        EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image1.Gif")), input.mid(gifAt));
    }
    QDir(m_pictures).removeRecursively();
    platform::CAxImage converter;
    Carve(input, converter);
    const Bytes pngStored = test::ReadFile(m_pictures + QStringLiteral("/Image0.Png"));
    const Bytes gifStored = test::ReadFile(m_pictures + QStringLiteral("/Image1.Gif"));
    QDir(m_pictures).removeRecursively();
    Carve(Bytes(100, '\0') + png + Bytes(200, '\0') + kGif + Bytes(100, '\0'), converter);
    ASSERT_EQ(StoredNames(m_pictures), QStringList({"Image0.Png", "Image1.Gif"}));
    EXPECT_EQ(pngStored, test::ReadFile(m_pictures + QStringLiteral("/Image0.Png")));
    EXPECT_EQ(gifStored, test::ReadFile(m_pictures + QStringLiteral("/Image1.Gif")));
}

// Pictures at known offsets in three whole blocks and a rest: 200,000 bytes in all.
TEST_F(ImageCarvingTest, StoresEveryLoadablePictureInOffsetOrder) {
    Bytes input(200000, '\0');
    input.replace(50, 2, "BM"); // not a picture: the converter refuses it
    const Bytes bmp = Encode("BMP", Qt::red);
    input.replace(100, bmp.size(), bmp);
    const Bytes jpeg = Encode("JPEG", Qt::green);
    input.replace(5000, jpeg.size(), jpeg);
    const Bytes png = Encode("PNG", Qt::blue);
    input.replace(70000, png.size(), png);
    input.replace(2 * 65536 - 4, png.size(), png); // its signature runs over a block's end
    input.replace(150000, kGif.size(), kGif);
    input.replace(3 * 65536 - 8, kGif.size(), kGif); // in a block's last ten positions
    const Bytes tiff = Encode("TIFF", Qt::yellow);
    input.replace(197000, tiff.size(), tiff);

    platform::CAxImage converter;
    m_status.setText(QStringLiteral("Processing\r\n"));
    Carve(input, converter);

    QStringList stored = StoredNames(m_pictures);
    SortByFileNumber(stored);
    EXPECT_EQ(stored, QStringList({"Image0.bmp", "Image1.Jpg", "Image2.Png", "Image3.Png",
                                   "Image4.Gif", "Image5.Gif", "Image6.Tif"}));
    // Each stored picture is the JPEG that the converter wrote, under the candidate's extension.
    for (const QString& name : StoredNames(m_pictures)) {
        QImageReader reader(m_pictures + QLatin1Char('/') + name);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "jpeg") << name.toStdString();
        EXPECT_FALSE(reader.read().isNull()) << name.toStdString();
    }
    EXPECT_EQ(
        m_status.history(),
        QStringList({"Processing\r\n", "Processing\r\nExtracting images...\r\n", "0\\200000",
                     "65536\\200000", "131072\\200000", "", "Extracting images done...\r\n"}));
    EXPECT_EQ(m_progress.calls().front().call, platform::RecordingProgressBar::Call::SetRange);
    EXPECT_EQ(m_progress.positions(), std::vector<int>({0, 32, 65, 0}));
}

struct BlockEdgeCase {
    qsizetype offset;
    bool endsTheInput; // else 1,000 zeros follow the picture
};

class BlockEdgeCases : public ImageCarvingTest,
                       public ::testing::WithParamInterface<BlockEdgeCase> {};

// A whole PNG among zeros at any offset, around the end of a block of 64 KB or of the input, is
// stored, exact.
TEST_P(BlockEdgeCases, EveryOffsetIsTried) {
    const BlockEdgeCase& c = GetParam();
    const Bytes png = Encode("PNG", Qt::blue);
    Bytes input(c.offset + png.size() + (c.endsTheInput ? 0 : 1000), '\0');
    input.replace(c.offset, png.size(), png);
    NoJpegConverter converter;
    Carve(input, converter);
    ASSERT_EQ(StoredNames(m_pictures), QStringList{"Image0.Png"});
    // Stored as carved: the picture, then what the window holds after it.
    const Bytes stored = test::ReadFile(m_pictures + QStringLiteral("/Image0.Png"));
    EXPECT_EQ(stored.left(png.size()), png);
    EXPECT_EQ(stored, input.mid(c.offset, stored.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, BlockEdgeCases,
    ::testing::Values(BlockEdgeCase{65520, false}, BlockEdgeCase{65524, false},
                      BlockEdgeCase{65525, false}, BlockEdgeCase{65526, false},
                      BlockEdgeCase{65528, false}, BlockEdgeCase{65530, false},
                      BlockEdgeCase{65532, false}, BlockEdgeCase{65534, false},
                      BlockEdgeCase{65535, false}, BlockEdgeCase{65536, false},
                      BlockEdgeCase{65537, false}, BlockEdgeCase{131066, false},
                      BlockEdgeCase{131071, false}, BlockEdgeCase{196602, false},
                      // The input ends with the picture, in a shorter last block.
                      BlockEdgeCase{131066, true}, BlockEdgeCase{140000, true}),
    [](const auto& info) {
        return "At" + std::to_string(info.param.offset) +
               (info.param.endsTheInput ? "EndingTheInput" : "");
    });

// Pictures in the last bytes of three blocks one after the other, and at the very end of the
// input: all stored, in order, exact.
TEST_F(ImageCarvingTest, PicturesInTheLastBytesOfEveryBlockAreStored) {
    const Bytes png = Encode("PNG", Qt::blue);
    const Bytes jpeg = Encode("JPEG", Qt::green);
    Bytes input(4 * 65536 + 500, '\0');
    const std::vector<std::pair<qsizetype, Bytes>> pictures = {
        {65536 - 3, png}, {2 * 65536 - 10, kGif}, {3 * 65536 - 1, jpeg}, {input.size() - 43, kGif}};
    for (const auto& [offset, picture] : pictures)
        input.replace(offset, picture.size(), picture);
    NoJpegConverter converter;
    Carve(input, converter);
    QStringList stored = StoredNames(m_pictures);
    SortByFileNumber(stored);
    ASSERT_EQ(stored, QStringList({"Image0.Png", "Image1.Gif", "Image2.Jpg", "Image3.Gif"}));
    for (size_t n = 0; n < pictures.size(); ++n) {
        const Bytes bytes = test::ReadFile(m_pictures + QLatin1Char('/') + stored[qsizetype(n)]);
        EXPECT_EQ(bytes.left(pictures[n].second.size()), pictures[n].second) << n;
        EXPECT_EQ(bytes, input.mid(pictures[n].first, bytes.size())) << n;
    }
}

// The damaged GIFs are pictures that the decoder shows at their screen's size, and each is stored
// as the converter's JPEG of that picture.
TEST_F(ImageCarvingTest, GifsWhoseFirstImageIsWholeAreStored) {
    const struct {
        const char* name;
        Bytes gif;
        QSize size;
    } cases[] = {{"damaged trailer", GifWithDamagedTrailer(), QSize(320, 240)},
                 {"damaged second frame", AnimationWithDamagedSecondFrame(), QSize(100, 80)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QImage::fromData(c.gif, "GIF").size(), c.size);
        QDir(m_pictures).removeRecursively();
        platform::CAxImage converter;
        Carve(Bytes(1000, '\0') + c.gif + Bytes(1000, '\0'), converter);
        ASSERT_EQ(StoredNames(m_pictures), QStringList{"Image0.Gif"});
        QImageReader reader(m_pictures + QStringLiteral("/Image0.Gif"));
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.read().size(), c.size);
    }
}

// A PNG whose text chunk claims 1.7 GB: the decoder would allocate the claim before reading it.
Bytes PngWithHugeTextChunk() {
    Bytes png = Encode("PNG", Qt::magenta);
    const qsizetype afterHeader = 8 + 12 + 13;
    Bytes chunk("\x65\x54\x32\x1DtEXtComment\0claimed", 24);
    png.insert(afterHeader, chunk);
    return png;
}

// A carved PNG whose chunks claim far more than the candidate holds is refused like any picture
// that does not load, without the allocation, and the pictures around it still come out.
TEST_F(ImageCarvingTest, PngClaimingAHugeChunkIsRefusedAndTheOthersStored) {
    Bytes input(20000, '\0');
    const Bytes bmp = Encode("BMP", Qt::red);
    input.replace(100, bmp.size(), bmp);
    const Bytes hostile = PngWithHugeTextChunk();
    input.replace(4000, hostile.size(), hostile);
    const Bytes png = Encode("PNG", Qt::blue);
    input.replace(9000, png.size(), png);
    platform::CAxImage converter;
    Carve(input, converter);
    EXPECT_EQ(StoredNames(m_pictures), QStringList({"Image0.bmp", "Image1.Png"}));
    EXPECT_LT(PeakMemoryBytes(), 300 << 20);
}

// The file that fuzzing found, when it is at hand: carved within the same memory.
TEST_F(ImageCarvingTest, FuzzFoundPngAllocationFileIsCarvedInBoundedMemory) {
    const QString shared =
        QStringLiteral(MENDORA_SOURCE_DIR "/../shared/fixtures/carving-png-allocation.doc");
    if (!QFileInfo::exists(shared))
        GTEST_SKIP() << "the shared fixture " << shared.toStdString() << " is not at hand";
    platform::CAxImage converter;
    Carve(test::ReadFile(shared), converter);
    EXPECT_EQ(StoredNames(m_pictures),
              QStringList({"Image0.Jpg", "Image1.Png", "Image2.Jpg", "Image3.Jpg"}));
    EXPECT_LT(PeakMemoryBytes(), 300 << 20);
}

// Writes a JPEG that no loader accepts.
class BrokenJpegConverter : public platform::CAxImage {
public:
    std::int32_t SaveImageFile(const QString& path, std::int32_t) override {
        return test::WriteFile(path, "\xFF\xD8\xFF garbage") ? 1 : 0;
    }
};

TEST_F(ImageCarvingTest, PictureThatCannotBeSavedIsStoredAsCarved) {
    Bytes input(300, '\0');
    const Bytes bmp = Encode("BMP", Qt::red);
    input.replace(20, bmp.size(), bmp);
    NoJpegConverter converter;
    Carve(input, converter);
    ASSERT_EQ(StoredNames(m_pictures), QStringList({"Image0.bmp"}));
    EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image0.bmp")), input.mid(20));
}

// A stretch that the disk cannot read is carved as zeros; the picture that runs into it keeps
// the rest of its bytes and the picture after it comes out exact.
TEST_F(ImageCarvingTest, UnreadableStretchIsZerosAndThePicturesAroundItAreCarved) {
    Bytes input(200000, '\x01');
    const Bytes bmp = Encode("BMP", Qt::red);
    input.replace(20, bmp.size(), bmp);
    input.replace(100000, bmp.size(), bmp);
    const QString path = Input(input);
    NoJpegConverter converter;
    {
        test::UnreadableStretch bad(path, 30000, 40000);
        CImageExtractor extractor;
        extractor.ExtractImages(path, m_out, &m_status, &m_progress, &converter);
        EXPECT_GT(bad.failedReads(), 0);
    }
    ASSERT_EQ(StoredNames(m_pictures), QStringList({"Image0.bmp", "Image1.bmp"}));
    Bytes first = input.mid(20);
    first.replace(29696 - 20, 40448 - 29696, Bytes(40448 - 29696, '\0')); // whole sectors
    EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image0.bmp")), first);
    EXPECT_EQ(test::ReadFile(m_pictures + QStringLiteral("/Image1.bmp")), input.mid(100000));
}

TEST_F(ImageCarvingTest, PictureWhoseJpegDoesNotLoadIsNotStored) {
    Bytes input(300, '\0');
    const Bytes bmp = Encode("BMP", Qt::red);
    input.replace(20, bmp.size(), bmp);
    BrokenJpegConverter converter;
    Carve(input, converter);
    EXPECT_FALSE(QFileInfo::exists(m_pictures));
}

TEST_F(ImageCarvingTest, EmptyInputEndsDoneWithoutPicturesFolder) {
    platform::CAxImage converter;
    Carve(Bytes(), converter);
    EXPECT_EQ(m_status.text(), QStringLiteral("Extracting images done...\r\n"));
    EXPECT_FALSE(QFileInfo::exists(m_pictures));
    ASSERT_FALSE(m_progress.calls().empty());
    EXPECT_EQ(m_progress.calls().front().call, platform::RecordingProgressBar::Call::SetRange);
}

TEST_F(ImageCarvingTest, UnreadableInputStopsAfterTheStartLine) {
    platform::CAxImage converter;
    m_status.setText(QStringLiteral("Processing\r\n"));
    QString tempFolder;
    {
        CImageExtractor extractor;
        extractor.ExtractImages(m_dir.file(QStringLiteral("missing.doc")), m_out, &m_status,
                                &m_progress, &converter);
        tempFolder = extractor.m_tempFolder;
        EXPECT_TRUE(QFileInfo(tempFolder).isDir());
    }
    EXPECT_EQ(m_status.text(), QStringLiteral("Processing\r\nExtracting images...\r\n"));
    EXPECT_TRUE(m_progress.calls().empty());
    EXPECT_TRUE(QFileInfo(m_pictures).isDir());
    EXPECT_TRUE(StoredNames(m_pictures).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tempFolder)) << "the destructor removes the temporary folder";
}

TEST_F(ImageCarvingTest, TemporaryFolderIsPrivateAndNamedByGuid) {
    WatchingConverter converter;
    CImageExtractor extractor;
    extractor.ExtractImages(Input(Bytes(64, '\0')), m_out, &m_status, &m_progress, &converter);
    const QString base = m_dir.file(QStringLiteral("tmp/mendora-")) + QString::number(getuid());
    EXPECT_TRUE(extractor.m_tempFolder.startsWith(base + QLatin1Char('/')));
    EXPECT_EQ(extractor.m_tempFolder.size(), base.size() + 1 + 38 + 1);
}

TEST(DeleteFolderTreeTest, RemovesTheTreeButNotWhatLinksPointTo) {
    test::TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/sub/deeper")));
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("/sub/deeper/a.bin"), "a"));
    const QString readOnly = tree + QStringLiteral("/ro.bin");
    ASSERT_TRUE(test::WriteFile(readOnly, "r"));
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const QString outside = dir.file(QStringLiteral("keep.bin"));
    ASSERT_TRUE(test::WriteFile(outside, "keep"));
    ASSERT_TRUE(QFile::link(dir.path(), tree + QStringLiteral("/sub/link")));

    EXPECT_TRUE(CImageExtractor::DeleteFolderTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(test::ReadFile(outside), "keep");
    EXPECT_FALSE(CImageExtractor::DeleteFolderTree(tree)) << "nothing to list";
}

} // namespace
} // namespace mendora
