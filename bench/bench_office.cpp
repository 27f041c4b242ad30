// The office component's cost per document: an application instance that opens and saves a
// 1 MB package and quits, on an office process kept running between instances, beside the
// office's own command-line conversion of the same file with the same kind of seeded profile.
// Also InsertFile of a 45 KB salvaged text, once as one line and once in lines of 80 characters.

#include "bench/BenchFiles.h"
#include "platform/Automation.h"
#include "tests/support/OfficeCommandLine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

using namespace mendora::platform;

namespace {

using mendora::bench::workDir;

using EntryPoint = bool (*)(AutomationServerFactory*, std::shared_ptr<OfficeProcessControl>*);

struct Office {
    AutomationServerFactory factory;
    std::shared_ptr<OfficeProcessControl> control;
};

EntryPoint officeEntryPoint() {
#ifdef MENDORA_OFFICE_MODULE_PATH
    static void* module = dlopen(MENDORA_OFFICE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<EntryPoint>(dlsym(module, "mendora_office_server")) : nullptr;
#else
    return nullptr;
#endif
}

Office* office() {
    static Office* loaded = []() -> Office* {
        const EntryPoint entry = officeEntryPoint();
        auto* result = new Office;
        if (!entry || !entry(&result->factory, &result->control))
            return nullptr;
        return result;
    }();
    return loaded;
}

std::vector<Variant> withMissing(std::vector<Variant> args, std::size_t count) {
    args.resize(count, Variant::Missing());
    return args;
}

// About 1 MB: a picture of noise, which does not compress, and some text.
QString largeDocument() {
    static const QString path = [] {
        const QString target = workDir().filePath(QStringLiteral("large.docx"));
        QImage noise(590, 590, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate());
        const QString picture = workDir().filePath(QStringLiteral("noise.png"));
        noise.save(picture);
        auto app = office()->factory();
        if (!app)
            return QString();
        auto documents = app->invoke(6, InvokeKind::PropertyGet, {}).object;
        auto document = documents->invoke(14, InvokeKind::Method, withMissing({}, 4)).object;
        auto shapes = document->invoke(68, InvokeKind::PropertyGet, {}).object;
        shapes->invoke(100, InvokeKind::Method, withMissing({Variant::String(picture)}, 4));
        auto selection = app->invoke(5, InvokeKind::PropertyGet, {}).object;
        selection->invoke(
            0, InvokeKind::PropertyPut,
            {Variant::String(QStringLiteral("A paragraph of the report.\r\n").repeated(2000))});
        document->invoke(376, InvokeKind::Method, withMissing({Variant::String(target)}, 16));
        app->invoke(1105, InvokeKind::Method, withMissing({}, 3));
        return target;
    }();
    return path;
}

bool ready(benchmark::State& state) {
    if (mendora::test::OfficeProgram().isEmpty() || !office()) {
        state.SkipWithError("LibreOffice or the office module is not available");
        return false;
    }
    if (largeDocument().isEmpty()) {
        state.SkipWithError("the office did not start");
        return false;
    }
    return true;
}

void openSaveQuit(const AutomationServerFactory& factory, const QString& input) {
    const QString output = workDir().filePath(QStringLiteral("server-out.docx"));
    auto app = factory();
    auto documents = app->invoke(6, InvokeKind::PropertyGet, {}).object;
    std::vector<Variant> open = withMissing({Variant::String(input)}, 16);
    open[12] = Variant::Bool(true);
    auto document = documents->invoke(19, InvokeKind::Method, open).object;
    document->invoke(376, InvokeKind::Method, withMissing({Variant::String(output)}, 16));
    document->invoke(1105, InvokeKind::Method, withMissing({Variant::Int16(0)}, 3));
    app->invoke(1105, InvokeKind::Method, withMissing({}, 3));
}

// No process is started ahead of time (MENDORA_OFFICE_SPARE=0): the instances take turns on the
// one process.
void BM_ServerOpenSaveQuit(benchmark::State& state) {
    if (!ready(state))
        return;
    const QString input = largeDocument();
    qputenv("MENDORA_OFFICE_SPARE", "0");
    for (auto _ : state)
        openSaveQuit(office()->factory, input);
    qunsetenv("MENDORA_OFFICE_SPARE");
    state.counters["input_bytes"] = QFileInfo(input).size();
}
BENCHMARK(BM_ServerOpenSaveQuit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One document after another with a spare process started ahead of time (the server's
// default), which holds in reserve.
void BM_ServerOpenSaveQuitWithSpare(benchmark::State& state) {
    if (!ready(state))
        return;
    const QString input = largeDocument();
    qputenv("MENDORA_OFFICE_SPARE", "1");
    Office server;
    officeEntryPoint()(&server.factory, &server.control);
    for (auto _ : state)
        openSaveQuit(server.factory, input);
    qunsetenv("MENDORA_OFFICE_SPARE");
    server.control.reset(); // ends the last spare
}
BENCHMARK(BM_ServerOpenSaveQuitWithSpare)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// 45 KB of 8-bit text as the raw-text carving writes it from a damaged document: words, then a
// long run of blanks and one of figures and rules, with a line break after every lineLength
// characters (none when 0). Runs of blanks, figures and punctuation belong to no script, which
// is what made the office's insertion of one long line slow.
QByteArray salvagedText(int lineLength) {
    constexpr int kWords = 7000, kBlanks = 30000, kFigures = 8000;
    const QByteArray words = QByteArray("Salvaged caf\xE9 report of the Stra\xDF"
                                        "e office,\tpage two; ");
    const QByteArray figures = QByteArray("1998.07-31 / 0,25 -- ");
    QByteArray text = words.repeated(kWords / words.size() + 1).left(kWords);
    text.append(QByteArray(kBlanks, ' '));
    text.append(figures.repeated(kFigures / figures.size() + 1).left(kFigures));
    if (lineLength <= 0)
        return text + "\r\n";
    QByteArray lines;
    for (qsizetype at = 0; at < text.size(); at += lineLength)
        lines.append(text.mid(at, lineLength)).append("\r\n");
    return lines;
}

// A new document in a new instance, the file inserted into it; only the insertion is timed.
void BM_InsertFile(benchmark::State& state) {
    if (!ready(state))
        return;
    const QString text = workDir().filePath(QStringLiteral("salvaged.txt"));
    const QByteArray bytes = salvagedText(static_cast<int>(state.range(0)));
    if (!mendora::bench::writeFile(text, bytes)) {
        state.SkipWithError("cannot write the text file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto app = office()->factory();
        auto documents = app->invoke(6, InvokeKind::PropertyGet, {}).object;
        auto document = documents->invoke(14, InvokeKind::Method, withMissing({}, 4)).object;
        auto selection = app->invoke(5, InvokeKind::PropertyGet, {}).object;
        state.ResumeTiming();
        selection->invoke(123, InvokeKind::Method, withMissing({Variant::String(text)}, 5));
        state.PauseTiming();
        document->invoke(1105, InvokeKind::Method, withMissing({Variant::Int16(0)}, 3));
        app->invoke(1105, InvokeKind::Method, withMissing({}, 3));
        state.ResumeTiming();
    }
    state.counters["input_bytes"] = static_cast<double>(bytes.size());
}
// One line; lines of 80 characters.
BENCHMARK(BM_InsertFile)
    ->Arg(0)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CommandLineConvertTo(benchmark::State& state) {
    if (!ready(state))
        return;
    const QString input = largeDocument();
    const QString outDir = workDir().filePath(QStringLiteral("converted"));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir profile;
        // The same seed as the server's profiles: the last version and no document locking.
        mendora::test::SeedProfile(profile.path(), mendora::test::DocumentLocking::Off);
        state.ResumeTiming();
        mendora::test::ConvertWithOffice(profile.path(), QStringLiteral("docx"), {input}, outDir,
                                         120000);
    }
}
BENCHMARK(BM_CommandLineConvertTo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (office())
        office()->control->terminateStartedInstances();
    benchmark::Shutdown();
    return 0;
}
