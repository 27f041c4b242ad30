// The whole compound-file route per input (picture carving, the office's repair attempt, the
// rebuild, both text documents) on ten Word 97-2003 documents that the office wrote, beside the
// office's own command-line conversion of the same intact files, in the same run. Each iteration
// is one input; the reported time is the route's, the conversion's and the ratio are counters.
// Then the route alone over 2,000 and 30,000 copies of a whole GIF of 35 bytes.

#include "bench/BenchFiles.h"
#include "docsalvage/RepairBinaryDocument.h"
#include "docsalvage/WordProcessControl.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"
#include "tests/support/OfficeCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace mendora;

namespace {

using bench::workDir;
using bench::writeFile;

constexpr int kDocuments = 10;

// Converts the inputs with one command-line office of a fresh profile.
bool convert(const QStringList& inputs, const QString& format, const QString& outDir) {
    QTemporaryDir profile;
    test::SeedProfile(profile.path());
    return test::ConvertWithOffice(profile.path(), format, inputs, outDir);
}

QByteArray picture(int n, const char* format) {
    return test::GradientPicture(QSize(160 + 16 * n, 120 + 8 * n), format,
                                 QColor::fromHsv(n * 36, 200, 220),
                                 QColor::fromHsv(359 - n * 30, 150, 90));
}

QByteArray frame(const QByteArray& bytes) {
    return test::PictureParagraph(bytes, QStringLiteral("120pt"), QStringLiteral("90pt"));
}

// Document n: 40 + 40 n paragraphs of words, a PNG and a JPEG.
QByteArray flatDocument(int n) {
    QByteArray body;
    const int paragraphs = 40 + 40 * n;
    for (int p = 0; p < paragraphs; ++p) {
        QByteArray line;
        for (int w = 0; w < 30; ++w)
            line += "doc" + QByteArray::number(n) + "word" + QByteArray::number(p * 30 + w) + ' ';
        body += "<text:p>" + line + "</text:p>";
        if (p == paragraphs / 3)
            body += frame(picture(n, "PNG"));
        if (p == 2 * paragraphs / 3)
            body += frame(picture(n, "JPEG"));
    }
    return test::FlatText(body);
}

// The ten documents, written once by the office; empty when it could not.
const QStringList& documents() {
    static const QStringList written = [] {
        QStringList flat, docs;
        const QString dir = workDir().filePath(QStringLiteral("inputs"));
        QDir().mkpath(dir);
        for (int n = 0; n < kDocuments; ++n) {
            const QString path = dir + QStringLiteral("/document%1.fodt").arg(n);
            writeFile(path, flatDocument(n));
            flat << path;
        }
        convert(flat, QStringLiteral("doc"), dir);
        for (int n = 0; n < kDocuments; ++n) {
            const QString doc = dir + QStringLiteral("/document%1.doc").arg(n);
            if (!QFileInfo::exists(doc))
                return QStringList();
            docs << doc;
        }
        return docs;
    }();
    return written;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CompoundRouteBesideOfficeConversion(benchmark::State& state) {
    if (test::OfficeProgram().isEmpty()) {
        state.SkipWithError("LibreOffice is not installed");
        return;
    }
    const QStringList& inputs = documents();
    if (inputs.isEmpty()) {
        state.SkipWithError("the office wrote no documents");
        return;
    }
    platform::CAxImage converter;
    double routeTotal = 0, convertTotal = 0;
    qint64 bytes = 0;
    int n = 0;
    for (auto _ : state) {
        const QString input = inputs[n % kDocuments];
        const QString run = workDir().filePath(QStringLiteral("run%1").arg(n));
        const QString folder = run + QStringLiteral("/route/");
        QDir().mkpath(folder);
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;

        auto start = std::chrono::steady_clock::now();
        RepairBinaryDocument(input, &progress, &status, folder, {}, nullptr, &converter);
        const double route = secondsSince(start);

        QTemporaryDir profile;
        test::SeedProfile(profile.path());
        start = std::chrono::steady_clock::now();
        test::ConvertWithOffice(profile.path(), QStringLiteral("docx"), {input},
                                run + QStringLiteral("/converted"));
        const double conversion = secondsSince(start);

        state.SetIterationTime(route);
        routeTotal += route;
        convertTotal += conversion;
        bytes += QFileInfo(input).size();
        ++n;
    }
    state.counters["office_convert_s"] = benchmark::Counter(convertTotal / n);
    state.counters["route_s"] = benchmark::Counter(routeTotal / n);
    state.counters["route_to_convert"] = benchmark::Counter(routeTotal / convertTotal);
    state.counters["input_KB"] = benchmark::Counter(static_cast<double>(bytes) / n / 1024);
}
BENCHMARK(BM_CompoundRouteBesideOfficeConversion)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDocuments);

// The whole route with the office on over copies of the tiny GIF end to end (as many as the
// argument says): every copy is a picture to store, and the text documents carry them.
void BM_CompoundRouteGifFlood(benchmark::State& state) {
    if (test::OfficeProgram().isEmpty()) {
        state.SkipWithError("LibreOffice is not installed");
        return;
    }
    const int copies = static_cast<int>(state.range(0));
    const QString input = workDir().filePath(QStringLiteral("gif-flood-%1.doc").arg(copies));
    writeFile(input, bench::tinyGif().repeated(copies));
    platform::CAxImage converter;
    int n = 0;
    qint64 pictures = 0, documents = 0;
    for (auto _ : state) {
        const QString folder = workDir().filePath(QStringLiteral("flood%1-%2/").arg(copies).arg(n));
        QDir().mkpath(folder);
        platform::RecordingProgressBar progress;
        platform::RecordingStatusText status;
        RepairBinaryDocument(input, &progress, &status, folder, {}, nullptr, &converter);
        state.PauseTiming();
        pictures += QDir(folder + QStringLiteral("pictures")).entryList(QDir::Files).size();
        documents += QDir(folder).entryList({QStringLiteral("*_TEXT*")}, QDir::Files).size();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        ++n;
    }
    state.counters["stored"] = benchmark::Counter(double(pictures) / n);
    state.counters["text_documents"] = benchmark::Counter(double(documents) / n);
    state.counters["input_KB"] = benchmark::Counter(QFileInfo(input).size() / 1024.0);
}
BENCHMARK(BM_CompoundRouteGifFlood)
    ->Arg(2000)
    ->Arg((1 << 20) / 35)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The route's scratch files and the office's profiles stay in the benchmark's own folder.
    qputenv("TMPDIR", QFile::encodeName(workDir().path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TerminateWord();
    benchmark::Shutdown();
    return 0;
}
