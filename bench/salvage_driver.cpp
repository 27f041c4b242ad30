// Development tool: runs the batch's per-file dispatcher on files without the window, so each
// input takes the route, the fallback and the success test that the batch gives it.
//   salvage-driver [-v] OUTPUT_ROOT FILE...
// Each input gets its output folder under OUTPUT_ROOT named as the batch names it; one line per
// input: path, tab, "Done" or "Failed", tab, folder. With -v the route and every status text go
// to standard error.

#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "platform/Automation.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"
#include "platform/WordWindowWatcher.h"
#include "shell/batch/MakeUniqueFileFolder.h"
#include "shell/batch/RepairOneFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace mendora;

namespace {

// Stands in for the window's 20 ms timer: a ticker thread that ends overdue office calls.
class TickerWatcher : public platform::WordWindowWatcher {
public:
    ~TickerWatcher() override { stop(); }
    void start() override {
        stop();
        m_running = true;
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (m_running) {
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
                if (!m_running)
                    break;
                if (auto control = platform::AutomationRegistry::processControl(
                        QStringLiteral("Word.Application")))
                    control->endOverdueInstances();
            }
        });
    }
    void stop() override {
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = false;
    std::thread m_thread;
};

class PrintingStatus : public platform::RecordingStatusText {
public:
    explicit PrintingStatus(bool verbose) : m_verbose(verbose) {}
    void setText(const QString& text) override {
        RecordingStatusText::setText(text);
        if (m_verbose)
            std::fprintf(stderr, "  status: %s\n", qPrintable(text.trimmed()));
    }

private:
    bool m_verbose;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool verbose = !args.isEmpty() && args.first() == QLatin1String("-v");
    if (verbose)
        args.removeFirst();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: salvage-driver [-v] OUTPUT_ROOT FILE...\n");
        return 2;
    }
    QString root = QFileInfo(args.takeFirst()).absoluteFilePath();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    CPathCreator().CreatePath(root);

    // Ends the office processes before the exit, after the watcher below has stopped.
    const platform::OfficeProcessesEndWithScope officeProcesses;
    platform::CAxImage converter;
    TickerWatcher watcher;
    QStringList packageInputs;
    QTextStream out(stdout);
    for (const QString& arg : args) {
        const QString input = QFileInfo(arg).absoluteFilePath();
        const QString folder = MakeUniqueFileFolder(root, FileNameOfPath(input));
        CPathCreator().CreatePath(folder);
        platform::RecordingProgressBar progress;
        PrintingStatus status(verbose);
        if (verbose)
            std::fprintf(stderr, "%s: %s route\n", qPrintable(input),
                         DetectPackageFormat(input) == kPackageFileFormat ? "package"
                                                                          : "compound-file");
        const bool done =
            RepairOneFile(input, &progress, &status, folder, packageInputs, &watcher, &converter);
        out << input << '\t' << (done ? "Done" : "Failed") << '\t' << folder << Qt::endl;
    }
    return 0;
}
