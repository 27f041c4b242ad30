// How responsive the window stays while a batch runs: a real batch of ten damaged inputs (five
// Word 97-2003 documents with noise in the middle, five packages without their central
// directory) through the progress dialog and the office component, while a 20 ms timer ticks on
// the UI thread. The counter "longest_gap_ms" is the longest time between two ticks; the goal
// is under 100 ms.
#include "docsalvage/WordProcessControl.h"
#include "platform/CAxImage.h"
#include "shell/CMainFrame.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/MessageBox.h"
#include "tests/support/Damage.h"
#include "tests/support/OfficeCommandLine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kDocuments = 5; // of each kind
// Ticks are 20 ms apart, so a gap of 100 ms or more means the UI thread missed about four ticks in
// a row.
constexpr int kTickMs = 20;
constexpr double kGoalMs = 100;

// Each document gets 40 text paragraphs and one PNG paragraph; the picture's first size argument
// is 120 + n and its hue is 40 n, so every document differs (n = 2 gives 122 and hue 80).
QByteArray flatDocument(int n) {
    QByteArray body;
    for (int i = 0; i < 40; ++i)
        body += "<text:p>Document " + QByteArray::number(n) + " paragraph " +
                QByteArray::number(i) + " on the salvage of damaged files</text:p>";
    body += mendora::test::PictureParagraph(
        mendora::test::PictureBytes("PNG", 120 + n, 90, QColor::fromHsv(40 * n, 200, 180)),
        QStringLiteral("4cm"), QStringLiteral("3cm"));
    return mendora::test::FlatText(body);
}

// No Truncate flag here; every path is written only once, inside the fresh temporary folder.
bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An empty result stands for a missing or unreadable file, and the constructor treats it as a
// failed conversion.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/mendora-bench-XXXXXX")};
    QStringList inputs;
    bool ready = false;

    Fixture() {
        // TMPDIR is set after the folder exists, so the program's own scratch files go inside it
        // and are removed with it.
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        // Without the office program, ready stays false and the benchmark skips itself.
        if (mendora::test::OfficeProgram().isEmpty())
            return;
        const QString profile = dir.path() + QStringLiteral("/profile");
        mendora::test::SeedProfile(profile, mendora::test::DocumentLocking::Off);
        QStringList sources;
        for (int i = 0; i < kDocuments; ++i) {
            sources << dir.path() + QStringLiteral("/doc%1.fodt").arg(i);
            if (!write(sources.last(), flatDocument(i)))
                return;
        }
        const QString converted = dir.path() + QStringLiteral("/converted");
        // Both formats come from the same five sources into one folder, so doc%1.doc and
        // doc%1.docx hold the same content.
        for (const char* format : {"doc", "docx"}) {
            if (!mendora::test::ConvertWithOffice(profile, QString::fromLatin1(format), sources,
                                                  converted, 600000))
                return;
        }
        QDir().mkpath(dir.path() + QStringLiteral("/in"));
        for (int i = 0; i < kDocuments; ++i) {
            const QString stem = QStringLiteral("/doc%1").arg(i);
            const QByteArray doc = read(converted + stem + QStringLiteral(".doc"));
            const QByteArray docx =
                mendora::test::WithoutCentralDirectory(read(converted + stem + ".docx"));
            if (doc.isEmpty() || docx.isEmpty())
                return;
            // Inputs alternate .doc then .docx, so inputs[size - 2] is the .doc path just
            // appended.
            inputs << dir.path() + QStringLiteral("/in") + stem + QStringLiteral(".doc")
                   << dir.path() + QStringLiteral("/in") + stem + QStringLiteral(".docx");
            if (!write(inputs[inputs.size() - 2], mendora::test::NoiseInTheMiddle(doc)) ||
                !write(inputs.last(), docx))
                return;
        }
        // This is the only place ready becomes true; any early return above leaves the fixture
        // unusable.
        ready = true;
    }
};

void BM_BatchKeepsTheWindowResponsive(benchmark::State& state) {
    // The fixture is static, so the office conversions run once per process, not once per
    // iteration.
    static Fixture f;
    if (!f.ready) {
        state.SkipWithError("LibreOffice (soffice) is not installed or could not write the inputs");
        return;
    }
    // Every message box is answered Ok at once, so no box can hold up the batch; the previous
    // handler is put back after the loop.
    const mendora::MessageBoxHandler previous =
        mendora::SetMessageBoxHandler([](const mendora::ShownMessage&) { return QMessageBox::Ok; });
    double longestMs = 0;
    int ticks = 0;
    int gapsOverGoal = 0;
    int run = 0;
    for (auto _ : state) {
        mendora::platform::CAxImage converter;
        mendora::CMainFrame frame;
        frame.m_imageConverter = &converter;
        mendora::CRepairProgressDlg dialog;
        dialog.m_inputPaths = f.inputs;
        // run++ gives each iteration its own output folder (out0/, out1/, ...).
        dialog.m_outputRoot = f.dir.path() + QStringLiteral("/out%1/").arg(run++);

        using Clock = std::chrono::steady_clock;
        // The first gap is counted from here, before the timer starts, so the dialog's start-up
        // time is included.
        Clock::time_point last = Clock::now();
        const Clock::time_point start = Clock::now();
        QTimer ticker;
        ticker.setInterval(kTickMs);
        // The lambda runs only when the UI event loop is free, so a long gap shows how long that
        // thread was busy.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            const double gapMs = std::chrono::duration<double, std::milli>(now - last).count();
            longestMs = std::max(longestMs, gapMs);
            // For example, a 130 ms gap raises both longestMs and gapsOverGoal.
            gapsOverGoal += gapMs >= kGoalMs ? 1 : 0;
            ++ticks;
            last = now;
            // Ok as soon as the worker has taken its last step.
            if (!dialog.isRunning())
                dialog.OnOkButton();
        });
        ticker.start();
        // The dialog's own modal loop, as the Repair command runs it.
        dialog.exec();
        ticker.stop();
        // With UseManualTime, the reported time is this wall-clock span of the whole batch.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    mendora::SetMessageBoxHandler(previous);
    state.counters["inputs"] = double(f.inputs.size());
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["goal_ms"] = kGoalMs;
    state.counters["ticks"] = ticks;
    state.counters["gaps_over_goal"] = gapsOverGoal;
}

// One iteration is one whole batch, so the counters describe a single run.
BENCHMARK(BM_BatchKeepsTheWindowResponsive)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the benchmark run with no display, but a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This runs after every benchmark has finished and the library has shut down.
    mendora::TerminateWord();
    return 0;
}
