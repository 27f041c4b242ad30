// Text extraction in both modes against a plain read of the same 64 MB file, and picture carving
// over a 64 MB input with 1,000 false "BM" hits and 20 real pictures. The inputs are generated
// at start into a temporary folder, which also serves as TMPDIR for the extraction's own files.
#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/CImageExtractor.h"
#include "platform/CAxImage.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "platform/TextModeFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace mendora;

namespace {

// 64 << 20 = 67,108,864 bytes, the size of both generated inputs.
constexpr std::int64_t kInputSize = 64 << 20;
// Size of each block in the mixed input, and of each text or zero run in the carving input.
constexpr int kSubBlock = 512;

const char* const kWords[] = {"the",     "salvage", "of",      "document", "text",    "and",
                              "picture", "report",  "quarter", "figures",  "summary", "table",
                              "with",    "notes",   "revised", "draft",    "page",    "section"};

// Appends words from kWords, each followed by a space or, about one time in twelve, a newline. It
// then truncates to exactly bytes more than out held, so the last word may be cut.
void AppendWords(QByteArray& out, std::mt19937& rng, int bytes) {
    const int target = out.size() + bytes;
    while (out.size() < target) {
        out += kWords[rng() % std::size(kWords)];
        out += (rng() % 12 == 0) ? '\n' : ' ';
    }
    out.truncate(target);
}

// Sub-blocks of the kinds a damaged document holds: 8-bit and UTF-16 text, zero and 0xFF fill,
// binary data, and text spoiled by a high byte (which only mode 1 salvages).
QByteArray MixedDocumentData(std::int64_t size) {
    // A fixed seed, so the input is the same on every run.
    std::mt19937 rng(1234);
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) {
        // Out of 20 draws: 7 plain text, 2 UTF-16 text, 4 zero fill, 2 0xFF fill, 4 random bytes
        // and 1 spoiled text.
        const unsigned kind = rng() % 20;
        QByteArray block;
        if (kind < 7) {
            AppendWords(block, rng, kSubBlock);
        } else if (kind < 9) {
            // 256 bytes of words, widened to 512 by a zero after each byte, which gives
            // little-endian UTF-16 for this ASCII text.
            QByteArray narrow;
            AppendWords(narrow, rng, kSubBlock / 2);
            for (char c : narrow) {
                block += c;
                block += '\0';
            }
        } else if (kind < 13) {
            block = QByteArray(kSubBlock, '\0');
        } else if (kind < 15) {
            block = QByteArray(kSubBlock, '\xFF');
        } else if (kind < 19) {
            for (int i = 0; i < kSubBlock; ++i)
                block += static_cast<char>(rng());
        } else {
            AppendWords(block, rng, kSubBlock);
            // One high byte at offset 100 spoils otherwise plain text.
            block[100] = '\xB5';
        }
        data += block;
    }
    // The last block can run past size, so this cuts the data back to exactly size.
    data.truncate(size);
    return data;
}

// Encodes a side-by-side image of a single colour in the given Qt image format.
QByteArray Encode(const char* format, int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Lower-case text and zeros: nothing in it starts a picture signature.
QByteArray CarvingInput() {
    std::mt19937 rng(99);
    QByteArray data;
    data.reserve(kInputSize);
    while (data.size() < kInputSize) {
        if (rng() % 2)
            AppendWords(data, rng, kSubBlock);
        else
            data += QByteArray(kSubBlock, '\0');
    }
    data.truncate(kInputSize);
    // 67,108,864 / 1,024 = 65,536, so the false hits begin at 1,000, 66,536, 132,072 and so on.
    const std::int64_t spacing = kInputSize / 1024;
    for (int i = 0; i < 1000; ++i) {
        // "BM" followed by 40 random bytes, laid over whatever the text held there.
        QByteArray junk("BM");
        for (int j = 0; j < 40; ++j)
            junk += static_cast<char>(rng());
        data.replace(static_cast<int>(i * spacing + 1000), junk.size(), junk);
    }
    const char* const formats[] = {"BMP", "PNG", "JPEG"};
    for (int i = 0; i < 20; ++i) {
        const QByteArray picture = Encode(formats[i % 3], 64);
        // Pictures start at i × 3,355,443 + 30,000, cycling BMP, PNG and JPEG. They are written
        // after the false hits, so they overwrite any hit they cover.
        data.replace(static_cast<int>(i * (kInputSize / 20) + 30000), picture.size(), picture);
    }
    return data;
}

// Built once on first use. It writes both inputs and makes out/ before any benchmark body runs,
// and its folder doubles as TMPDIR.
struct Inputs {
    QTemporaryDir dir;
    QString text = dir.path() + QStringLiteral("/mixed.bin");
    QString carving = dir.path() + QStringLiteral("/carving.bin");
    QString out = dir.path() + QStringLiteral("/out");

    Inputs() {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        Write(text, MixedDocumentData(kInputSize));
        Write(carving, CarvingInput());
        QDir().mkpath(out);
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed or short write aborts the process, so no benchmark runs on a partial input.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
};

Inputs& TheInputs() {
    static Inputs inputs;
    return inputs;
}

void BM_PlainRead(benchmark::State& state) {
    platform::ExclusiveFile file;
    if (!file.open(TheInputs().text, platform::ExclusiveFile::Mode::Read))
        return state.SkipWithError("cannot open input");
    std::vector<unsigned char> block(65536);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // Reads the input as 1,024 blocks of 64 KB; the sum keeps the reads from being optimised
        // away.
        for (std::int64_t offset = 0; offset < kInputSize; offset += 65536) {
            file.readAt(offset, block.data(), 65536);
            sum += block[offset % 65536 % 512];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInputSize);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The input and output side of mode 0 alone: the same read, and as many bytes written to a
// text-mode file as mode 0 writes, with no text work between them.
void BM_PlainReadAndTextWrite(benchmark::State& state) {
    platform::ExclusiveFile file;
    if (!file.open(TheInputs().text, platform::ExclusiveFile::Mode::Read))
        return state.SkipWithError("cannot open input");
    const std::int64_t textBytes = state.range(0) << 20;
    const QString path = TheInputs().dir.path() + QStringLiteral("/written.txt");
    std::vector<unsigned char> block(65536);
    for (auto _ : state) {
        platform::TextModeFile out;
        out.create(path);
        // Spreads the text bytes evenly over the blocks: with argument 26, 27,262,976 / 1,024 =
        // 26,624 bytes are written per block read.
        const std::int64_t perBlock = textBytes / (kInputSize / 65536);
        for (std::int64_t offset = 0; offset < kInputSize; offset += 65536) {
            file.readAt(offset, block.data(), 65536);
            out.writeBytes(reinterpret_cast<const char*>(block.data()), perBlock);
        }
        out.close();
    }
    QFile::remove(path);
    state.SetBytesProcessed(state.iterations() * kInputSize);
}
BENCHMARK(BM_PlainReadAndTextWrite)->Arg(26)->Unit(benchmark::kMillisecond);

void BM_ExtractText(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // The source, size, progress and status members are set directly, so only ExtractText falls
    // inside the timed loop.
    CDocRepairEngine engine;
    if (!engine.m_source.open(TheInputs().text, platform::ExclusiveFile::Mode::Read))
        return state.SkipWithError("cannot open input");
    // The size field is 32-bit; 67,108,864 fits well within it.
    engine.m_fileSize = static_cast<std::uint32_t>(kInputSize);
    platform::RecordingProgressBar progress;
    platform::RecordingStatusText status;
    engine.m_progress = &progress;
    engine.m_status = &status;
    std::int64_t written = 0;
    for (auto _ : state) {
        const QString path = engine.ExtractText(mode);
        state.PauseTiming();
        // Only the last iteration's output size survives to the text_MB counter.
        written = QFile(path).size();
        QFile::remove(path);
        // Cleared on each pass so the recorded controls do not grow across iterations.
        progress.clear();
        status.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kInputSize);
    state.counters["text_MB"] = static_cast<double>(written) / (1 << 20);
}
BENCHMARK(BM_ExtractText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The real converter, counting the candidates it is handed.
class CountingConverter : public platform::CAxImage {
public:
    // Counts each candidate, then hands it to the real converter unchanged.
    std::int32_t LoadImageFile(const QString& path, std::int32_t type) override {
        ++candidates;
        return CAxImage::LoadImageFile(path, type);
    }
    int candidates = 0;
};

void BM_CarvePictures(benchmark::State& state) {
    const QString out = TheInputs().out;
    int stored = 0;
    int candidates = 0;
    double ms = 0;
    for (auto _ : state) {
        // A new converter each iteration, so its count can be added to the running total below.
        CountingConverter converter;
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;
        const auto start = std::chrono::steady_clock::now();
        {
            CImageExtractor extractor;
            extractor.ExtractImages(TheInputs().carving, out, &status, &progress, &converter);
            // Read before the extractor goes out of scope; the counter reports the last
            // iteration's value.
            stored = extractor.m_pictureCount;
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        candidates += converter.candidates;
        state.PauseTiming();
        QDir(out + QStringLiteral("/pictures")).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kInputSize);
    state.counters["stored"] = stored;
    state.counters["candidates"] = static_cast<double>(candidates) / state.iterations();
    // Total milliseconds over total candidates, or 0 when there were none; 500 ms over 25
    // candidates gives 20.
    state.counters["ms_per_candidate"] = candidates ? ms / candidates : 0;
}
BENCHMARK(BM_CarvePictures)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
