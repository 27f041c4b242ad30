// Picture carving over inputs made of one picture signature repeated end to end (each of the five
// formats, 64 KB to 1 MB), over 400 small TIFFs one every 1 KB, over twelve pictures after headers
// that are no pictures (600 JFIF headers; 1,000 PNG headers whose checks read 70 KB ahead), over 1
// MB of headers of each format that pass the checks (so the carving's bound is what stops them),
// over 1 MB of whole small files whose headers claim pictures of tens of megapixels, over fifteen
// JFIF streams that claim 33 megapixels over 66 KB of noise each, over 2,000 and 30,000 copies of
// a whole GIF of 35 bytes, over 1 MB of
// one valid tiny PNG repeated and 1 MB holding 24 flat PNGs of 4000 by 3000 pixels (every one of
// them a picture to store), and over a 1 MB Word 97-2003 document with pictures that the office
// wrote. Counters: candidates handed to the converter, the bytes copied into them and the pictures
// stored. When MENDORA_BENCH_DOCUMENT names a file, that document is carved in place of a written
// one, and the written one is saved there first when there is none yet, so that two builds can be
// timed on the same file.

#include "bench/BenchFiles.h"
#include "docsalvage/CImageExtractor.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"
#include "tests/support/OfficeCommandLine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>

using namespace mendora;

namespace {

using bench::workDir;
using bench::writeFile;

constexpr int kDocumentPictures = 12;
constexpr int kFlatPictures = 24;
// Text between the flat pictures.
constexpr int kFlatGap = 1024;
constexpr int kSmallTiffs = 400;

// The real converter, counting what it is asked to load.
class CountingConverter : public platform::CAxImage {
public:
    std::int32_t LoadImageFile(const QString& path, std::int32_t type) override {
        ++candidates;
        copied += QFileInfo(path).size();
        return CAxImage::LoadImageFile(path, type);
    }
    std::int64_t candidates = 0;
    std::int64_t copied = 0;
};

QByteArray le16(int v) {
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}
QByteArray le32(std::uint32_t v) {
    return le16(int(v & 0xFFFF)) + le16(int(v >> 16));
}
QByteArray be32(std::uint32_t v) {
    return QByteArray(1, char(v >> 24)) + char((v >> 16) & 0xFF) + char((v >> 8) & 0xFF) +
           char(v & 0xFF);
}
QByteArray be16(int v) {
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

enum Format { Bmp, Jpeg, Tiff, Png, Gif, LargestBmp };
const char* const kFormatNames[] = {"bmp", "jpeg", "tiff", "png", "gif", "bmp of 30 megapixels"};

// The bytes that the carving tests for at a position, nothing more.
QByteArray signature(int format) {
    switch (format) {
    case Bmp:
        return "BM";
    case Jpeg:
        return QByteArray("\xFF\xD8\xFF\xE0\x12\x34JFIF\0", 11);
    case Tiff:
        return "II*";
    case Png:
        return QByteArray("\x89PNG\r\n\x1A\n", 8);
    default:
        return "GIF";
    }
}

QByteArray bmpHeader(int width, int height) {
    return "BM" + le32(3000054) + le32(0) + le32(54) + le32(40) + le32(width) + le32(height) +
           le16(1) + le16(24) + le32(0);
}

// A header that the checks let through, for a picture larger than the window where the format
// gives a size; the decoder takes every candidate of the bitmap headers as a picture.
QByteArray plausibleHeader(int format) {
    switch (format) {
    case Bmp:
        return bmpHeader(1000, 1000);
    case LargestBmp:
        return bmpHeader(6000, 5000);
    case Jpeg:
        return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xFF\xDA\0\x08", 24) +
               QByteArray(6, '\0');
    case Tiff:
        return QByteArray("II*\0\x08\0\0\0\1\0\0\1\3\0\1\0\0\0\1\0\0\0", 22);
    case Png:
        return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + be32(1000) + be32(1000) +
               QByteArray("\x08\x02\0\0\0\0\0\0\0", 9);
    default:
        return QByteArray("GIF89a\x01\0\x01\0\0\0\0\xFF", 14);
    }
}

QByteArray repeated(const QByteArray& unit, int size) {
    QByteArray data;
    data.reserve(size + unit.size());
    while (data.size() < size)
        data += unit;
    data.truncate(size);
    return data;
}

void carve(benchmark::State& state, const QString& input) {
    CountingConverter converter;
    std::int64_t stored = 0;
    int run = 0;
    for (auto _ : state) {
        const QString out = workDir().filePath(QStringLiteral("out%1").arg(run++));
        QDir().mkpath(out);
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;
        CImageExtractor extractor;
        extractor.ExtractImages(input, out, &status, &progress, &converter);
        state.PauseTiming();
        stored += QDir(out + QStringLiteral("/pictures")).entryList(QDir::Files).size();
        QDir(out).removeRecursively();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(run);
    state.counters["candidates"] = benchmark::Counter(converter.candidates / runs);
    state.counters["copied_MB"] = benchmark::Counter(converter.copied / runs / (1 << 20));
    state.counters["stored"] = benchmark::Counter(stored / runs);
    state.counters["input_KB"] = benchmark::Counter(QFileInfo(input).size() / 1024.0);
}

QString writeInput(const QString& name, const QByteArray& bytes) {
    const QString path = workDir().filePath(name);
    if (!QFileInfo::exists(path))
        writeFile(path, bytes);
    return path;
}

// Args: format, input size in KB.
void BM_CarveSignatureFlood(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1)) * 1024;
    state.SetLabel(kFormatNames[format]);
    carve(state, writeInput(QStringLiteral("flood-%1-%2.bin").arg(format).arg(size),
                            repeated(signature(format), size)));
}
BENCHMARK(BM_CarveSignatureFlood)
    ->ArgsProduct({{Bmp, Jpeg, Tiff, Png, Gif}, {64, 256, 1024}})
    ->Unit(benchmark::kMillisecond);

// 1 MB of the format's unit repeated; the format is the first argument.
void carveFlood(benchmark::State& state, const char* kind, QByteArray (*unitOf)(int)) {
    const int format = static_cast<int>(state.range(0));
    state.SetLabel(kFormatNames[format]);
    carve(state, writeInput(QStringLiteral("%1-%2.bin").arg(QLatin1String(kind)).arg(format),
                            repeated(unitOf(format), 1 << 20)));
}

void BM_CarveHeaderFlood(benchmark::State& state) {
    carveFlood(state, "headers", plausibleHeader);
}
BENCHMARK(BM_CarveHeaderFlood)
    ->DenseRange(Bmp, LargestBmp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Whole small files, each with its end where the format tells it, whose headers claim 6000 by 5000
// pixels: a JFIF stream with a frame, a scan of two bytes and its end (the decoder makes a grey
// picture of the claimed size out of it), a PNG with its end chunk but no image data, a GIF whose
// screen is that large around one pixel.
QByteArray claimingFile(int format) {
    switch (format) {
    case Jpeg:
        return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xFF\xDB\0\x43\0", 25) +
               QByteArray(64, '\1') + QByteArray("\xFF\xC0\0\x0B\x08", 5) + be16(5000) +
               be16(6000) +
               QByteArray("\1\1\x11\0\xFF\xDA\0\x08\1\1\0\0\x3F\0\x12\x34\xFF\xD9", 18);
    case Png:
        return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + be32(6000) + be32(5000) +
               QByteArray("\x08\x02\0\0\0\0\0\0\0", 9) + QByteArray("\0\0\0\0IEND\0\0\0\0", 12);
    default:
        return "GIF89a" + le16(6000) + le16(5000) +
               QByteArray("\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;", 20);
    }
}

void BM_CarveClaimFlood(benchmark::State& state) {
    carveFlood(state, "claims", claimingFile);
}
BENCHMARK(BM_CarveClaimFlood)
    ->Arg(Jpeg)
    ->Arg(Png)
    ->Arg(Gif)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A PNG of one colour, as flat diagrams and blank scanned pages are: at 4000 by 3000 pixels it
// compresses to about 40 KB.
QByteArray flatPng(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 400 different grey TIFFs of 16 by 16 pixels, one every 1 KB: every one is a picture to store.
void BM_CarveSmallTiffs(benchmark::State& state) {
    const QString path = workDir().filePath(QStringLiteral("small-tiffs.bin"));
    if (!QFileInfo::exists(path)) {
        QByteArray data;
        for (int n = 0; n < kSmallTiffs; ++n) {
            QImage image(16, 16, QImage::Format_Grayscale8);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    image.scanLine(y)[x] = static_cast<uchar>((x * 16 + y * 3 + n * 7) & 0xFF);
            const QByteArray tiff = test::ImageBytes(image, "TIFF");
            data += tiff + QByteArray(std::max<qsizetype>(0, 1024 - tiff.size()), '\0');
        }
        writeFile(path, data);
    }
    carve(state, path);
}
BENCHMARK(BM_CarveSmallTiffs)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twelve pictures of five formats, text between them.
QByteArray twelvePictures() {
    static const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01"
                                "\x00\x00\x02\x02"
                                "D\x01\x00;",
                                43);
    const char* const formats[] = {"PNG", "JPEG", "TIFF", "PNG",  nullptr, "JPEG",
                                   "BMP", "PNG",  "JPEG", "TIFF", "PNG",   "JPEG"};
    QByteArray data;
    int n = 0;
    for (const char* format : formats) {
        data += repeated("picture text ", 300);
        data += format ? test::PictureBytes(format, 160 + 8 * n, 120 + 6 * n,
                                            QColor::fromHsv(n * 30, 200, 200))
                       : gif;
        ++n;
    }
    return data + repeated("picture text ", 300);
}

// Headers that are no pictures, then the twelve pictures: 600 JFIF headers, each with the start of
// a scan; or 1,000 PNG headers whose image data claims 70,000 bytes, so that checking
// each reads that far ahead, over the pictures.
QByteArray fakesThenPictures(int kind) {
    QByteArray data;
    if (kind == 0) {
        const QByteArray jfif =
            QByteArray("\xFF\xD8\xFF\xE0\0\x12JFIF\0\1\1\0\1\1\1\1\1\1\1\1", 22) +
            QByteArray("\xFF\xDA\0\x08", 4) + QByteArray(6, '\0');
        data = repeated(jfif, 600 * int(jfif.size()));
        return data + twelvePictures();
    }
    QByteArray header = QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
    const QByteArray ihdr = "IHDR" + be32(16) + be32(1) + QByteArray("\x08\x02\0\0\0", 5);
    header += ihdr +
              be32(std::uint32_t(
                  crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size())))) +
              be32(70000) + "IDAT";
    data = repeated(header, 1000 * int(header.size()));
    return data + twelvePictures() + repeated("picture text ", 71000);
}

void BM_CarvePicturesAfterFakes(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kind == 0 ? "600 JFIF headers" : "1000 PNG headers reading 70 KB ahead");
    carve(state, writeInput(QStringLiteral("fakes-%1.bin").arg(kind), fakesThenPictures(kind)));
}
BENCHMARK(BM_CarvePicturesAfterFakes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Copies of the tiny GIF end to end, as many as the argument says: every one is a picture to
// store.
void BM_CarveGifFlood(benchmark::State& state) {
    const int copies = static_cast<int>(state.range(0));
    carve(state, writeInput(QStringLiteral("gif-flood-%1.bin").arg(copies),
                            bench::tinyGif().repeated(copies)));
}
BENCHMARK(BM_CarveGifFlood)
    ->Arg(2000)
    ->Arg((1 << 20) / 35)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Fifteen JFIF streams whose frame claims 5,792 by 5,792 grey pixels, each with 66 KB of noise as
// its scan (no 0xFF in it, so no marker) and its end of image: just enough bytes to hold the
// claim at the densest coding of the format, about 1 MB in all.
QByteArray claimsOverNoise() {
    constexpr int kClaims = 15;
    constexpr int kSide = 5792;
    constexpr int kNoise = 66 * 1024;
    QByteArray data;
    std::uint32_t seed = 12345;
    for (int n = 0; n < kClaims; ++n) {
        data += QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xFF\xDB\0\x43\0", 25) +
                QByteArray(64, '\1') + QByteArray("\xFF\xC0\0\x0B\x08", 5) + be16(kSide) +
                be16(kSide) + QByteArray("\1\1\x11\0\xFF\xDA\0\x08\1\1\0\0\x3F\0", 14);
        for (int i = 0; i < kNoise; ++i) {
            seed = seed * 1103515245u + 12345u;
            data += char((seed >> 16) % 0xFF);
        }
        data += QByteArray("\xFF\xD9", 2);
    }
    return data;
}

void BM_CarveClaimsOverNoise(benchmark::State& state) {
    carve(state, writeInput(QStringLiteral("claims-over-noise.bin"), claimsOverNoise()));
}
BENCHMARK(BM_CarveClaimsOverNoise)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1 MB of one valid PNG of 8 by 8 pixels, end to end: every hit is a picture to store.
void BM_CarveTinyPngs(benchmark::State& state) {
    carve(state, writeInput(QStringLiteral("tiny-pngs.bin"),
                            repeated(flatPng(8, 8, Qt::darkCyan), 1 << 20)));
}
BENCHMARK(BM_CarveTinyPngs)->Unit(benchmark::kMillisecond)->Iterations(1);

// 24 flat PNGs of 4000 by 3000 pixels, each after a run of text: about 1 MB.
void BM_CarveFlatPictures(benchmark::State& state) {
    const QString path = workDir().filePath(QStringLiteral("flat-pictures.bin"));
    if (!QFileInfo::exists(path)) {
        QByteArray data;
        for (int n = 0; n < kFlatPictures; ++n)
            data += repeated("flat picture text ", kFlatGap) +
                    flatPng(4000, 3000, QColor::fromHsv(n * 15, 180, 220));
        writeFile(path, data);
    }
    carve(state, path);
}
BENCHMARK(BM_CarveFlatPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// Paragraphs of words with a picture after every few, alternately PNG and JPEG, of sizes that
// bring the document to about 1 MB.
QByteArray documentWithPictures() {
    QByteArray body;
    for (int n = 0; n < kDocumentPictures; ++n) {
        for (int p = 0; p < 20; ++p) {
            QByteArray line;
            for (int w = 0; w < 25; ++w)
                line += "picture" + QByteArray::number(n) + "word" + QByteArray::number(w) + ' ';
            body += "<text:p>" + line + "</text:p>";
        }
        const char* format = n % 2 ? "JPEG" : "PNG";
        const QByteArray picture = test::PictureBytes(format, 560 + 40 * n, 420 + 30 * n,
                                                      QColor::fromHsv(n * 30, 200, 200));
        body += test::PictureParagraph(picture, QStringLiteral("120pt"), QStringLiteral("90pt"));
    }
    return test::FlatText(body);
}

// The document, written once by the office; empty when it could not.
const QString& document() {
    static const QString written = [] {
        const QString dir = workDir().filePath(QStringLiteral("document"));
        QDir().mkpath(dir);
        const QString flat = dir + QStringLiteral("/pictures.fodt");
        writeFile(flat, documentWithPictures());
        QTemporaryDir profile;
        test::SeedProfile(profile.path());
        test::ConvertWithOffice(profile.path(), QStringLiteral("doc"), {flat}, dir);
        const QString doc = dir + QStringLiteral("/pictures.doc");
        return QFileInfo::exists(doc) ? doc : QString();
    }();
    return written;
}

void BM_CarveRealDocument(benchmark::State& state) {
    const QString given = qEnvironmentVariable("MENDORA_BENCH_DOCUMENT");
    if (!given.isEmpty() && QFileInfo::exists(given))
        return carve(state, given);
    if (test::OfficeProgram().isEmpty())
        return state.SkipWithError("LibreOffice is not installed");
    if (document().isEmpty())
        return state.SkipWithError("the office wrote no document");
    if (!given.isEmpty())
        QFile::copy(document(), given);
    carve(state, document());
}
BENCHMARK(BM_CarveRealDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The carving's scratch files and the office's profile stay in the benchmark's own folder.
    qputenv("TMPDIR", QFile::encodeName(workDir().path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
