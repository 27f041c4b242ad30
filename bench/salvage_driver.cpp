// Development tool: runs the salvage routes on files without the window, choosing the route as the
// batch does: "PK" at the start takes the package route, D0 CF the compound-file route, and any
// other input goes by its name (".docx", ".docm", ".dotx", ".dotm" anywhere in the path). A package
// input that leaves no file in its folder is tried once more as a compound file.
//   salvage-driver [-v] OUTPUT_ROOT FILE...
// Each input gets its output folder under OUTPUT_ROOT named as the batch names it; one line per
// input: path, tab, "Done" or "Failed", tab, folder.

#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/RepairBinaryDocument.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/Automation.h"
#include "platform/CAxImage.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "platform/WordWindowWatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>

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

bool exists(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

QString uniqueFolder(const QString& root, const QString& name) {
    QString candidate = root + name + QLatin1Char('/');
    for (int n = 0; exists(candidate); ++n)
        candidate = root + QStringLiteral("%1(%2)/").arg(name).arg(n);
    return candidate;
}

// The batch's choice of route: the signature wins over the name, and an input that cannot be
// opened without sharing, or that has neither signature, is judged by its name.
bool isPackage(const QString& path) {
    unsigned char head[2] = {};
    std::int64_t n = 0;
    {
        platform::ExclusiveFile file;
        if (file.open(path, platform::ExclusiveFile::Mode::ReadWrite))
            n = file.readAt(0, head, 2);
    }
    if (n == 2 && head[0] == 'P' && head[1] == 'K')
        return true;
    if (n == 2 && head[0] == 0xD0 && head[1] == 0xCF)
        return false;
    const QString upper = path.toUpper();
    for (const char* ext : {".DOCX", ".DOCM", ".DOTX", ".DOTM"}) {
        if (upper.indexOf(QLatin1String(ext)) > 0)
            return true;
    }
    return false;
}

bool holdsOwnFiles(const QString& folder) {
    QStringList files;
    ListFilesInFolder(folder, files);
    return !files.isEmpty();
}

bool holdsFiles(const QString& folder, const QString& pictureFolder) {
    QStringList files;
    ListFilesInFolder(folder + pictureFolder, files);
    ListFilesInFolder(folder, files);
    return !files.isEmpty();
}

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

    platform::CAxImage converter;
    TickerWatcher watcher;
    QStringList packageInputs;
    QTextStream out(stdout);
    for (const QString& arg : args) {
        const QString input = QFileInfo(arg).absoluteFilePath();
        const QString folder = uniqueFolder(root, FileNameOfPath(input));
        CPathCreator().CreatePath(folder);
        platform::RecordingProgressBar progress;
        PrintingStatus status(verbose);
        const bool package = isPackage(input);
        if (package) {
            packageInputs.append(input);
            {
                CDocxRepairEngine engine(ExtensionOfPath(input));
                watcher.start();
                engine.RepairPackage(input, folder, &status, &progress);
                watcher.stop();
            }
            if (!holdsOwnFiles(folder))
                RepairBinaryDocument(input, &progress, &status, folder, packageInputs, &watcher,
                                     &converter);
        } else {
            RepairBinaryDocument(input, &progress, &status, folder, packageInputs, &watcher,
                                 &converter);
        }
        const bool done =
            holdsFiles(folder, package ? QStringLiteral("Media/") : QStringLiteral("pictures/"));
        if (!done)
            RemoveFolderTree(folder);
        out << input << '\t' << (done ? "Done" : "Failed") << '\t' << folder << Qt::endl;
    }
    return 0;
}
