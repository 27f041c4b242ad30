// The whole package route on ten packages the office suite wrote, beside the office suite
// converting the same ten packages, each timed once by the wall clock; the route's counter
// "ratio" is its time over the office suite's.
#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProcessControl.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/RecordingControls.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kInputs = 10;

QByteArray picture(const char* format, int width, QColor colour) {
    QImage image(width, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour.lighter(100 + (x * 7 + y * 13) % 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray flatDocument(int n) {
    QByteArray body;
    for (int i = 0; i < 60; ++i)
        body += "<text:p>Document " + QByteArray::number(n) + " paragraph " +
                QByteArray::number(i) + " on the salvage of damaged files</text:p>";
    const QByteArray pictures[] = {
        picture("PNG", 160 + n, QColor::fromHsv(30 * n, 200, 180)),
        picture("JPEG", 140 + n, QColor::fromHsv(30 * n + 15, 150, 200))};
    for (const QByteArray& bytes : pictures)
        body += "<text:p><draw:frame text:anchor-type=\"as-char\" svg:width=\"4cm\" "
                "svg:height=\"3cm\"><draw:image><office:binary-data>" +
                bytes.toBase64() + "</office:binary-data></draw:image></draw:frame></text:p>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:body><office:text>" +
           body + "</office:text></office:body></office:document>";
}

// A profile that already knows the installed version, so no start runs the first-start checks.
void seedProfile(const QString& profile) {
    QFile bootstrap(QStringLiteral("/usr/lib/libreoffice/program/bootstraprc"));
    QString version;
    if (bootstrap.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^ProductKey=.*?(\\d+\\.\\d+)\\s*$"),
                               QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(bootstrap.readAll()));
        version = match.captured(1);
    }
    QDir().mkpath(profile + QStringLiteral("/user"));
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!settings.open(QIODevice::WriteOnly))
        return;
    settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
                   "<item oor:path=\"/org.openoffice.Setup/Product\"><prop "
                   "oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" +
                   version.toUtf8() +
                   "</value></prop></item>\n"
                   "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                   "oor:name=\"UseDocumentOOoLockFile\" oor:op=\"fuse\"><value>false</value>"
                   "</prop></item>\n</oor:items>\n");
}

struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/mendora-bench-XXXXXX")};
    QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QString profile = dir.path() + QStringLiteral("/profile");
    QStringList packages;
    double officeSeconds = 0;
    bool ready = false;

    Fixture() {
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        if (office.isEmpty())
            return;
        seedProfile(profile);
        QStringList sources;
        for (int i = 0; i < kInputs; ++i) {
            sources.append(dir.path() + QStringLiteral("/doc%1.fodt").arg(i));
            QFile f(sources.last());
            if (!f.open(QIODevice::WriteOnly) || f.write(flatDocument(i)) < 0)
                return;
        }
        if (!convert(sources, dir.path() + QStringLiteral("/docx"), nullptr))
            return;
        for (int i = 0; i < kInputs; ++i) {
            packages.append(dir.path() + QStringLiteral("/docx/doc%1.docx").arg(i));
            if (!QFile::exists(packages.last()))
                return;
        }
        ready = true;
    }

    bool convert(const QStringList& inputs, const QString& outdir, double* seconds) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const auto start = std::chrono::steady_clock::now();
        process.start(office,
                      QStringList{QStringLiteral("-env:UserInstallation=file://") + profile,
                                  QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                  QStringLiteral("docx"), QStringLiteral("--outdir"), outdir} +
                          inputs);
        const bool ok = process.waitForFinished(600000) && process.exitCode() == 0;
        if (seconds)
            *seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }
};

Fixture& fixture() {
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
        const QString outdir = f.dir.path() + QStringLiteral("/converted");
        if (!f.convert(f.packages, outdir, &seconds)) {
            state.SkipWithError("the office suite failed to convert the packages");
            return;
        }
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
            const QString folder = f.dir.path() + QStringLiteral("/out%1/").arg(i);
            mendora::CPathCreator().CreatePath(folder);
            mendora::platform::RecordingStatusText status;
            mendora::platform::RecordingProgressBar progress;
            mendora::CDocxRepairEngine engine(QStringLiteral(".docx"));
            engine.RepairPackage(f.packages[i], folder, &status, &progress);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        for (int i = 0; i < kInputs; ++i)
            mendora::RemoveFolderTree(f.dir.path() + QStringLiteral("/out%1/").arg(i));
    }
    state.counters["inputs"] = kInputs;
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
