// Scan and salvage of a 64 MB package of 2,000 entries beside unzip extracting the same package.
#include "docsalvage/FileUtils.h"
#include "packagesalvage/CDocxRepairEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <chrono>
#include <sys/resource.h>

namespace {

// 2,000 entries of 32,768 bytes each come to 65,536,000 bytes of content before compression.
constexpr int kEntries = 2000;
constexpr int kEntrySize = 32 * 1024;

// Built once on first use. It writes big.docx into its own temporary folder and keeps unzip's
// summed time and run count for the salvage benchmark's ratio.
struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/mendora-bench-XXXXXX")};
    QString package;
    double unzipSeconds = 0;
    int unzipRuns = 0;

    Fixture() {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        package = dir.path() + QStringLiteral("/big.docx");
        zipFile zip = zipOpen64(QFile::encodeName(package).constData(), APPEND_STATUS_CREATE);
        // A fixed seed, so every run writes the same package.
        QRandomGenerator random(42);
        QByteArray content(kEntrySize, '\0');
        for (int i = 0; i < kEntries; ++i) {
            // Random words compress little, so the package stays near 64 MB.
            random.fillRange(reinterpret_cast<quint32*>(content.data()), kEntrySize / 4);
            const QByteArray name = "word/media/part" + QByteArray::number(i) + ".bin";
            zip_fileinfo info{};
            // Each entry is deflated at level 1, without zip64, under word/media/.
            zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, 1, 0);
            zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Peak resident size of this process so far, which getrusage reports in kilobytes on Linux; being
// a peak, it never falls.
long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_UnzipExtract(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.dir.path() + QStringLiteral("/unzipped");
    for (auto _ : state) {
        // Clears the last extraction before the clock starts, so each unzip writes into an empty
        // folder.
        mendora::RemoveFolderTree(target);
        const auto start = std::chrono::steady_clock::now();
        // Only exit code 0 counts as success. A failed run is marked with an error, but its time
        // is still added below.
        const int rc = QProcess::execute(QStringLiteral("unzip"),
                                         {QStringLiteral("-oqq"), f.package, "-d", target});
        const auto end = std::chrono::steady_clock::now();
        if (rc != 0)
            state.SkipWithError("unzip failed");
        // Summed over the runs so BM_ScanAndSalvage can divide by unzipRuns to get the mean time
        // of one extraction.
        f.unzipSeconds += std::chrono::duration<double>(end - start).count();
        ++f.unzipRuns;
    }
    mendora::RemoveFolderTree(target);
    state.SetBytesProcessed(state.iterations() * QFile(f.package).size());
}

void BM_ScanAndSalvage(benchmark::State& state) {
    Fixture& f = fixture();
    const long before = maxResidentKb();
    double seconds = 0;
    for (auto _ : state) {
        // Making and destroying the engine clears the working folder: that clean-up is not part
        // of the salvage, as unzip's run does not include deleting what it wrote either.
        state.PauseTiming();
        {
            mendora::CDocxRepairEngine engine(QStringLiteral(".docx"));
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            engine.OpenInputFile(f.package);
            engine.ScanPackage();
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            // Each of the 2,000 entries should yield one local header; any other count marks the
            // run as failed.
            if (engine.m_localHeaders.size() != kEntries)
                state.SkipWithError("not every header was found");
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.package).size());
    if (f.unzipRuns > 0)
        state.counters["ratio_to_unzip"] =
            (seconds / static_cast<double>(state.iterations())) / (f.unzipSeconds / f.unzipRuns);
    // Growth of the process peak since before the loop, in MB. It stays 0 if an earlier benchmark
    // already pushed the peak higher.
    state.counters["rss_growth_MB"] = static_cast<double>(maxResidentKb() - before) / 1024.0;
}

} // namespace

BENCHMARK(BM_UnzipExtract)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ScanAndSalvage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
