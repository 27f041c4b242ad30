// What one package input costs when it holds very many entries, on the temporary folder the
// program really uses (Debian's /tmp is on disk):
// - 2 MB of tiny deflated entries (about 13,000, each inflating to about 100 KB of zeros): the
//   bytes written to the temporary folder by the salvage and the two rebuilt packages, and the
//   time they take. Counter "written_MB" is what the process wrote in that time, "kept_MB" what
//   the working folder held after the salvage.
// - 87,000 stored entries of one name in 4 MB: the time of the salvage.
#include "packagesalvage/CDocxRepairEngine.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

constexpr std::int64_t kTinyPackageBytes = 2 * 1024 * 1024;
// Each tiny entry inflates to a little more than the old per-entry grace of 100 KB.
constexpr int kTinyEntryZeros = 110 * 1024;
constexpr int kNamesakes = 87000;
constexpr double kMiB = 1024.0 * 1024.0;

void appendLE(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray rawDeflate(const QByteArray& content) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(content.size()))),
                   '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// One local header with its name and data; no data descriptor, no central directory.
QByteArray localEntry(const QByteArray& name, const QByteArray& data, std::uint16_t method,
                      std::uint32_t crc, std::uint32_t size) {
    QByteArray e("PK\x03\x04", 4);
    appendLE(e, 20, 2);
    appendLE(e, 0, 2);
    appendLE(e, method, 2);
    appendLE(e, 0, 4); // time and date
    appendLE(e, crc, 4);
    appendLE(e, static_cast<std::uint32_t>(data.size()), 4);
    appendLE(e, size, 4);
    appendLE(e, static_cast<std::uint32_t>(name.size()), 2);
    appendLE(e, 0, 2);
    return e + name + data;
}

std::uint32_t crcOf(const QByteArray& content) {
    return static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(content.constData()),
                                            static_cast<uInt>(content.size())));
}

// Bytes this process has handed to write() so far.
std::int64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

std::int64_t bytesBelow(const QString& folder) {
    std::int64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

struct Fixture {
    // Under /tmp, as the program's own temporary folder is.
    QTemporaryDir dir{QStringLiteral("/tmp/mendora-bench-XXXXXX")};
    QString tiny = dir.path() + QStringLiteral("/tiny.docx");
    QString namesakes = dir.path() + QStringLiteral("/namesakes.docx");
    int tinyEntries = 0;

    Fixture() {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        const QByteArray zeros(kTinyEntryZeros, '\0');
        const QByteArray data = rawDeflate(zeros);
        QByteArray package;
        while (package.size() < kTinyPackageBytes) {
            const QByteArray name = "word/media/zeros" + QByteArray::number(tinyEntries++) + ".bin";
            package += localEntry(name, data, 8, crcOf(zeros), kTinyEntryZeros);
        }
        write(tiny, package);

        package.clear();
        for (int i = 0; i < kNamesakes; ++i) {
            const QByteArray content = i % 2 ? "ab" : "cd";
            package += localEntry("word/header1.xml", content, 0, crcOf(content), 2);
        }
        write(namesakes, package);
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_TinyDeflatedEntries(benchmark::State& state) {
    Fixture& f = fixture();
    const QString temp = mendora::GetTempFolder();
    double written = 0;
    double kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            mendora::CDocxRepairEngine engine(QStringLiteral(".docx"));
            const QString working = temp + QStringLiteral("TempDirPomel/");
            state.ResumeTiming();
            const std::int64_t before = bytesWritten();
            engine.OpenInputFile(f.tiny);
            engine.ScanPackage();
            state.PauseTiming();
            kept += static_cast<double>(bytesBelow(working)) / kMiB;
            state.ResumeTiming();
            engine.ZipFolderTree(working, temp + QStringLiteral("temp12kol1.docx"));
            engine.WritePackageSkeleton(working);
            engine.ZipFolderTree(working, temp + QStringLiteral("temp12kol2.docx"));
            written += static_cast<double>(bytesWritten() - before) / kMiB;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["entries"] = f.tinyEntries;
    state.counters["input_MB"] = static_cast<double>(QFile(f.tiny).size()) / kMiB;
    state.counters["written_MB"] = written / runs;
    state.counters["kept_MB"] = kept / runs;
}

void BM_StoredNamesakes(benchmark::State& state) {
    Fixture& f = fixture();
    const QString working = mendora::GetTempFolder() + QStringLiteral("TempDirPomel/");
    for (auto _ : state) {
        state.PauseTiming();
        {
            mendora::CDocxRepairEngine engine(QStringLiteral(".docx"));
            state.ResumeTiming();
            engine.OpenInputFile(f.namesakes);
            engine.ScanPackage();
            state.PauseTiming();
            if (engine.m_localHeaders.size() != kNamesakes)
                state.SkipWithError("not every header was found");
            else if (!QFile::exists(working + QStringLiteral("word/header1.xml")))
                state.SkipWithError("the part was not salvaged");
        }
        state.ResumeTiming();
    }
    state.counters["input_MB"] = static_cast<double>(QFile(f.namesakes).size()) / kMiB;
}

} // namespace

BENCHMARK(BM_TinyDeflatedEntries)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StoredNamesakes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
