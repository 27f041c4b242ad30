// The whole compound-file route per input (picture carving, the office's repair attempt, the
// rebuild, both text documents) on ten Word 97-2003 documents that the office wrote, beside the
// office's own command-line conversion of the same intact files, in the same run. Each iteration
// is one input; the reported time is the route's, the conversion's and the ratio are counters.

#include "docsalvage/RepairBinaryDocument.h"
#include "docsalvage/WordProcessControl.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace mendora;

namespace {

const QString kSoffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
constexpr int kDocuments = 10;

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void seedProfile(const QString& folder) {
    QFile rc(QStringLiteral("/usr/lib/libreoffice/program/bootstraprc"));
    rc.open(QIODevice::ReadOnly);
    const QString version = QRegularExpression(QStringLiteral("ProductKey=.*?(\\d+\\.\\d+)"))
                                .match(QString::fromUtf8(rc.readAll()))
                                .captured(1);
    QDir().mkpath(folder + QStringLiteral("/user"));
    writeFile(folder + QStringLiteral("/user/registrymodifications.xcu"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
                             "<item oor:path=\"/org.openoffice.Setup/Product\"><prop "
                             "oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>%1</value>"
                             "</prop></item>\n</oor:items>\n")
                  .arg(version)
                  .toUtf8());
}

bool convert(const QStringList& inputs, const QString& format, const QString& outDir) {
    QTemporaryDir profile;
    seedProfile(profile.path());
    QProcess office;
    office.start(kSoffice,
                 QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                             QStringLiteral("--headless"), QStringLiteral("--norestore"),
                             QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                             outDir} +
                     inputs);
    return office.waitForFinished(300000) && office.exitCode() == 0;
}

QByteArray picture(int n, const char* format) {
    QImage image(160 + 16 * n, 120 + 8 * n, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(n * 36, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(359 - n * 30, 150, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray frame(const QByteArray& bytes) {
    return "<text:p><draw:frame text:anchor-type=\"as-char\" svg:width=\"120pt\" "
           "svg:height=\"90pt\"><draw:image><office:binary-data>" +
           bytes.toBase64() + "</office:binary-data></draw:image></draw:frame></text:p>";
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
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:body><office:text>" +
           body + "</office:text></office:body></office:document>\n";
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
    if (!QFileInfo(kSoffice).isExecutable()) {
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
        seedProfile(profile.path());
        start = std::chrono::steady_clock::now();
        QProcess office;
        office.start(kSoffice,
                     {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--convert-to"), QStringLiteral("docx"),
                      QStringLiteral("--outdir"), run + QStringLiteral("/converted"), input});
        office.waitForFinished(300000);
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
