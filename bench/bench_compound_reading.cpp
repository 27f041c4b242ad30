// Copying the chains of a 64 MB compound file, beside a plain sequential read and a plain copy of
// the same file.
#include "docsalvage/CDocRepairEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using mendora::CDocRepairEngine;

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kFileSize = 64LL << 20;
constexpr std::int32_t kSectors = static_cast<std::int32_t>(kFileSize / kSector) - 1;
constexpr std::int32_t kFatSectors = (kSectors + 127) / 128;
constexpr std::int32_t kDifatSectors = (kFatSectors - 109 + 126) / 127;
constexpr std::int32_t kFirstFat = 1 + kDifatSectors; // sector 0 is left free
constexpr std::int32_t kFirstData = kFirstFat + kFatSectors;
constexpr int kChains = 4;

// A valid compound file: a free sector 0, the DIFAT sectors, then the FAT, then the data of a few
// long chains.
class Fixture {
public:
    // The chains take turns in runs of this many sectors, so each skips over the others' runs.
    explicit Fixture(std::int32_t run) {
        setenv("TMPDIR", QFile::encodeName(m_dir.path()).constData(), 1);
        m_path = m_dir.path() + QStringLiteral("/big.doc");
        std::vector<std::int32_t> fat(static_cast<size_t>(kFatSectors) * 128, -1);
        for (std::int32_t s = 1; s < kFirstFat; ++s)
            fat[s] = -4;
        for (std::int32_t s = kFirstFat; s < kFirstData; ++s)
            fat[s] = -3;
        std::vector<std::int32_t> last(kChains, -1);
        for (std::int32_t s = kFirstData; s < kSectors; ++s) {
            const int chain = ((s - kFirstData) / run) % kChains;
            if (last[chain] < 0)
                m_starts.push_back(s);
            else
                fat[last[chain]] = s;
            last[chain] = s;
        }
        for (std::int32_t s : last)
            fat[s] = -2;

        QByteArray header(kSector, '\0');
        const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(header.data(), signature, 8);
        put(header, 68, 1);
        for (int i = 0; i < 109; ++i)
            put(header, 76 + 4 * i, kFirstFat + i);
        QFile out(m_path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(header);
        // DIFAT: the FAT sectors after the header's 109, chained.
        out.write(QByteArray(kSector, '\0'));
        std::int32_t next = kFirstFat + 109;
        for (std::int32_t d = 1; d < kFirstFat; ++d) {
            QByteArray sector(kSector, '\xff');
            for (int i = 0; i < 127 && next < kFirstData; ++i)
                put(sector, 4 * i, next++);
            put(sector, 508, d + 1 < kFirstFat ? d + 1 : -2);
            out.write(sector);
        }
        out.write(reinterpret_cast<const char*>(fat.data()),
                  static_cast<qint64>(fat.size() * sizeof(std::int32_t)));
        QByteArray data(kSector, '\0');
        for (std::int32_t s = kFirstData; s < kSectors; ++s) {
            data.fill(static_cast<char>(s));
            out.write(data);
        }
        out.close();
        m_ok = QFile(m_path).size() == kFileSize;
    }

    static void put(QByteArray& b, int offset, std::int32_t v) {
        qToLittleEndian<std::int32_t>(v, b.data() + offset);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::vector<std::int32_t> m_starts;
    bool m_ok = false;
};

// One file per run length, made on first use.
Fixture& TheFile(std::int32_t run = 64) {
    static std::map<std::int32_t, std::unique_ptr<Fixture>> files;
    std::unique_ptr<Fixture>& f = files[run];
    if (!f)
        f = std::make_unique<Fixture>(run);
    return *f;
}

void BM_PlainSequentialRead(benchmark::State& state) {
    Fixture& f = TheFile();
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        QFile in(f.m_path);
        in.open(QIODevice::ReadOnly);
        std::int64_t total = 0;
        for (qint64 n; (n = in.read(buf.data(), static_cast<qint64>(buf.size()))) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Reading the file and writing it to a new one: what copying its chains costs at the least.
void BM_PlainSequentialCopy(benchmark::State& state) {
    Fixture& f = TheFile();
    std::vector<char> buf(1 << 18);
    const QString target = f.m_dir.path() + QStringLiteral("/copy");
    for (auto _ : state) {
        QFile in(f.m_path);
        QFile out(target);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        for (qint64 n; (n = in.read(buf.data(), static_cast<qint64>(buf.size()))) > 0;)
            out.write(buf.data(), n);
        out.close();
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The argument is the length of the runs in sectors: 64 (32 KB) for fragmented chains, 4096
// (2 MB) for nearly contiguous ones.
void BM_ExtractAllChains(benchmark::State& state) {
    Fixture& f = TheFile(static_cast<std::int32_t>(state.range(0)));
    if (!f.m_ok) {
        state.SkipWithError("fixture not written");
        return;
    }
    std::int64_t copied = 0;
    for (auto _ : state) {
        CDocRepairEngine engine;
        engine.m_source.open(f.m_path, mendora::platform::ExclusiveFile::Mode::Read);
        engine.m_fileSize = static_cast<std::uint32_t>(kFileSize);
        engine.LoadAllocationTables();
        copied = 0;
        for (std::int32_t start : f.m_starts) {
            const QString chain = engine.ExtractChain(start);
            copied += QFile(chain).size();
            state.PauseTiming();
            QFile::remove(chain);
            state.ResumeTiming();
        }
    }
    state.counters["MB_copied"] = static_cast<double>(copied) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSequentialCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAllChains)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
