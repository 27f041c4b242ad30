// The whole package route on ten packages the office suite wrote, beside the office suite
// converting the same ten packages, each timed once by the wall clock; the route's counter
// "ratio" is its time over the office suite's.
#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProcessControl.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/RecordingControls.h"
#include "tests/support/OfficeCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Number of packages each benchmark handles in one iteration, also reported as the "inputs"
// counter.
constexpr int kInputs = 10;

// Builds flat text document n with 60 numbered paragraphs, then one PNG and one JPEG. Their widths
// (160+n, 140+n) and hues depend on n, so the ten inputs differ in their bytes.
QByteArray flatDocument(int n) {
    QByteArray body;
    for (int i = 0; i < 60; ++i)
        body += "<text:p>Document " + QByteArray::number(n) + " paragraph " +
                QByteArray::number(i) + " on the salvage of damaged files</text:p>";
    const QByteArray pictures[] = {
        mendora::test::PictureBytes("PNG", 160 + n, 120, QColor::fromHsv(30 * n, 200, 180)),
        mendora::test::PictureBytes("JPEG", 140 + n, 120, QColor::fromHsv(30 * n + 15, 150, 200))};
    for (const QByteArray& bytes : pictures)
        body +=
            mendora::test::PictureParagraph(bytes, QStringLiteral("4cm"), QStringLiteral("3cm"));
    return mendora::test::FlatText(body);
}

// Shared state built once by fixture(). It writes the ten flat documents and has the office suite
// convert them into docx/. ready is set only when every expected package exists.
struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/mendora-bench-XXXXXX")};
    QString office = mendora::test::OfficeProgram();
    QString profile = dir.path() + QStringLiteral("/profile");
    QStringList packages;
    // Wall time of the office suite's timed conversion. BM_PackageRoute divides by it, so it stays
    // 0 unless the office benchmark ran first in this process.
    double officeSeconds = 0;
    bool ready = false;

    Fixture() {
        // Sends the temporary files of this process and its children into the fixture's folder, so
        // they go when the folder is removed.
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        // Without the office suite, ready stays false and both benchmarks skip with an error.
        if (office.isEmpty())
            return;
        mendora::test::SeedProfile(profile, mendora::test::DocumentLocking::Off);
        QStringList sources;
        for (int i = 0; i < kInputs; ++i) {
            sources.append(dir.path() + QStringLiteral("/doc%1.fodt").arg(i));
            QFile f(sources.last());
            if (!f.open(QIODevice::WriteOnly) || f.write(flatDocument(i)) < 0)
                return;
        }
        // This conversion only makes the inputs and is not timed; the timed one is in
        // BM_OfficeConvertsIntactPackages.
        if (!convert(sources, dir.path() + QStringLiteral("/docx"), nullptr))
            return;
        for (int i = 0; i < kInputs; ++i) {
            packages.append(dir.path() + QStringLiteral("/docx/doc%1.docx").arg(i));
            if (!QFile::exists(packages.last()))
                return;
        }
        ready = true;
    }

    // Runs the office suite with the shared profile and a 600000 limit. When seconds is not null,
    // it receives the wall time of the whole call, failed or not.
    bool convert(const QStringList& inputs, const QString& outdir, double* seconds) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = mendora::test::ConvertWithOffice(profile, QStringLiteral("docx"), inputs,
                                                         outdir, 600000);
        if (seconds)
            *seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }
};

Fixture& fixture() {
    // A function-local static, so the costly setup happens once, on first use, for both
    // benchmarks.
    static Fixture f;
    return f;
}

void BM_OfficeConvertsIntactPackages(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("LibreOffice (soffice) is not installed or could not write the inputs");
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        // Output goes to its own folder and is removed after each iteration, so the packages under
        // docx/ stay as inputs.
        const QString outdir = f.dir.path() + QStringLiteral("/converted");
        if (!f.convert(f.packages, outdir, &seconds)) {
            state.SkipWithError("the office suite failed to convert the packages");
            return;
        }
        // Manual time, so only the conversion counts, not the removal below.
        state.SetIterationTime(seconds);
        f.officeSeconds = seconds;
        QDir(outdir).removeRecursively();
    }
    state.counters["inputs"] = kInputs;
}

void BM_PackageRoute(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("LibreOffice (soffice) is not installed or could not write the inputs");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kInputs; ++i) {
            // Each package gets its own output folder, made before the repair and removed after
            // the timed span.
            const QString folder = f.dir.path() + QStringLiteral("/out%1/").arg(i);
            mendora::CPathCreator().CreatePath(folder);
            mendora::platform::RecordingStatusText status;
            mendora::platform::RecordingProgressBar progress;
            // A fresh engine for each package, so no state passes from one package to the next.
            mendora::CDocxRepairEngine engine(QStringLiteral(".docx"));
            engine.RepairPackage(f.packages[i], folder, &status, &progress);
        }
        // Seconds for all ten packages. With Iterations(1) this is the single run used by the
        // ratio; 4 s here against 20 s for the office gives 0.2.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        for (int i = 0; i < kInputs; ++i)
            mendora::RemoveFolderTree(f.dir.path() + QStringLiteral("/out%1/").arg(i));
    }
    state.counters["inputs"] = kInputs;
    // The ratio is reported only when the office benchmark recorded a time earlier in this
    // process.
    if (f.officeSeconds > 0)
        state.counters["ratio"] = seconds / f.officeSeconds;
}

// The office suite first, so the route's ratio has its baseline.
BENCHMARK(BM_OfficeConvertsIntactPackages)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PackageRoute)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mendora::TerminateWord();
    return 0;
}
