// Whole salvages against the office component, whose processes are kept running between
// application instances. Two measures:
// - per input, the whole route (every output included) on ten damaged Word 97-2003 documents and
//   on ten damaged packages, beside one cold command-line conversion to .docx of the same intact
//   document (a fresh seeded profile each time), in the same run; the counter "ratio" is the
//   salvages' time over the conversions'. The office is warm, as in a batch: its start is
//   counted by the second measure.
// - 200 inputs in turn (the twenty damaged files, ten times): office starts per input and the
//   peak resident memory of the office processes.

#include "bench/BenchFiles.h"
#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/RepairBinaryDocument.h"
#include "docsalvage/WordProcessControl.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/Automation.h"
#include "platform/CAxImage.h"
#include "platform/RecordingControls.h"
#include "tests/support/Damage.h"
#include "tests/support/OfficeCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace mendora;

namespace {

using bench::workDir;
using bench::writeFile;

constexpr int kDocuments = 10;
constexpr int kLongRunInputs = 200;
constexpr auto kSampleEvery = std::chrono::milliseconds(50);

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Document n: 40 + 30 n paragraphs of words, a PNG and a JPEG.
QByteArray flatDocument(int n) {
    QByteArray body;
    const int paragraphs = 40 + 30 * n;
    for (int p = 0; p < paragraphs; ++p) {
        QByteArray line;
        for (int w = 0; w < 30; ++w)
            line += "doc" + QByteArray::number(n) + "word" + QByteArray::number(p * 30 + w) + ' ';
        body += "<text:p>" + line + "</text:p>";
        if (p == paragraphs / 3 || p == 2 * paragraphs / 3) {
            const char* format = p == paragraphs / 3 ? "PNG" : "JPEG";
            const QByteArray picture = test::GradientPicture(
                QSize(160 + 16 * n, 120 + 8 * n), format, QColor::fromHsv(n * 36, 200, 220),
                QColor::fromHsv(359 - n * 30, 150, 90));
            body +=
                test::PictureParagraph(picture, QStringLiteral("120pt"), QStringLiteral("90pt"));
        }
    }
    return test::FlatText(body);
}

QByteArray garbage(qsizetype length, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// The ways a compound file breaks, in turn.
QByteArray damagedCompound(const QByteArray& intact, int n) {
    QByteArray bytes = intact;
    switch (n % 4) {
    case 0: // the header sector zeroed
        bytes.replace(0, 512, QByteArray(512, '\0'));
        break;
    case 1:
        bytes = test::NoiseInTheMiddle(bytes);
        break;
    case 2: // cut short
        bytes.truncate(bytes.size() * 7 / 10);
        break;
    default: // a kilobyte zeroed
        bytes.replace(bytes.size() / 3, 1024, QByteArray(1024, '\0'));
        break;
    }
    return bytes;
}

// The ways a package breaks, in turn.
QByteArray damagedPackage(const QByteArray& intact, int n) {
    QByteArray bytes = intact;
    switch (n % 4) {
    case 0:
        bytes = test::WithoutCentralDirectory(bytes);
        break;
    case 1: // cut short
        bytes.truncate(bytes.size() * 6 / 10);
        break;
    case 2: // garbage in the middle
        bytes.replace(bytes.size() / 2, 256, garbage(256, n));
        break;
    default: // garbage in front
        bytes.prepend(garbage(1024, n).replace('P', 'Q'));
        break;
    }
    return bytes;
}

struct Inputs {
    QStringList intactDocs, intactPackages;
    QStringList damagedDocs, damagedPackages;
    bool ready = false;
};

// Written once: the office converts the flat documents to .doc and .docx, which are then damaged.
const Inputs& inputs() {
    static const Inputs written = [] {
        Inputs result;
        const QString dir = workDir().filePath(QStringLiteral("inputs"));
        QDir().mkpath(dir + QStringLiteral("/damaged"));
        QStringList flat;
        for (int n = 0; n < kDocuments; ++n) {
            flat << dir + QStringLiteral("/document%1.fodt").arg(n);
            writeFile(flat.last(), flatDocument(n));
        }
        QTemporaryDir profile;
        test::SeedProfile(profile.path());
        if (!test::ConvertWithOffice(profile.path(), QStringLiteral("doc"), flat, dir) ||
            !test::ConvertWithOffice(profile.path(), QStringLiteral("docx"), flat, dir))
            return result;
        for (int n = 0; n < kDocuments; ++n) {
            const QString doc = dir + QStringLiteral("/document%1.doc").arg(n);
            const QString docx = dir + QStringLiteral("/document%1.docx").arg(n);
            if (!QFileInfo::exists(doc) || !QFileInfo::exists(docx))
                return result;
            result.intactDocs << doc;
            result.intactPackages << docx;
            result.damagedDocs << dir + QStringLiteral("/damaged/document%1.doc").arg(n);
            result.damagedPackages << dir + QStringLiteral("/damaged/document%1.docx").arg(n);
            writeFile(result.damagedDocs.last(), damagedCompound(readFile(doc), n));
            writeFile(result.damagedPackages.last(), damagedPackage(readFile(docx), n));
        }
        result.ready = true;
        return result;
    }();
    return written;
}

// One input the way the batch runs it: its route by the name here, a package that leaves
// nothing in its folder tried once more as a compound file.
void salvage(const QString& input, const QString& folder, platform::CAxImage* converter) {
    CPathCreator().CreatePath(folder);
    platform::RecordingProgressBar progress;
    platform::RecordingStatusText status;
    const bool package = input.endsWith(QStringLiteral(".docx"));
    if (package) {
        {
            CDocxRepairEngine engine(ExtensionOfPath(input));
            engine.RepairPackage(input, folder, &status, &progress);
        }
        QStringList files;
        ListFilesInFolder(folder, files);
        if (!files.isEmpty())
            return;
    }
    RepairBinaryDocument(input, &progress, &status, folder, {}, nullptr, converter);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int g_run = 0;
QString nextFolder() {
    return workDir().filePath(QStringLiteral("out/run%1/").arg(g_run++));
}

void salvageBesideConversion(benchmark::State& state, const QStringList& damaged,
                             const QStringList& intact) {
    platform::CAxImage converter;
    // The first salvage starts the office; a batch pays that once.
    salvage(damaged.front(), nextFolder(), &converter);
    double salvageTotal = 0, convertTotal = 0;
    int n = 0;
    for (auto _ : state) {
        const int i = n % kDocuments;
        auto start = std::chrono::steady_clock::now();
        salvage(damaged[i], nextFolder(), &converter);
        const double salvageSeconds = secondsSince(start);

        QTemporaryDir profile;
        test::SeedProfile(profile.path());
        start = std::chrono::steady_clock::now();
        test::ConvertWithOffice(profile.path(), QStringLiteral("docx"), {intact[i]},
                                workDir().filePath(QStringLiteral("converted")));
        const double convertSeconds = secondsSince(start);

        state.SetIterationTime(salvageSeconds);
        salvageTotal += salvageSeconds;
        convertTotal += convertSeconds;
        ++n;
    }
    state.counters["salvage_s"] = salvageTotal / n;
    state.counters["convert_s"] = convertTotal / n;
    state.counters["ratio"] = salvageTotal / convertTotal;
}

bool ready(benchmark::State& state) {
    if (test::OfficeProgram().isEmpty()) {
        state.SkipWithError("LibreOffice is not installed");
        return false;
    }
    if (!inputs().ready) {
        state.SkipWithError("the office wrote no inputs");
        return false;
    }
    return true;
}

void BM_CompoundSalvageBesideConversion(benchmark::State& state) {
    if (ready(state))
        salvageBesideConversion(state, inputs().damagedDocs, inputs().intactDocs);
}
BENCHMARK(BM_CompoundSalvageBesideConversion)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDocuments);

void BM_PackageSalvageBesideConversion(benchmark::State& state) {
    if (ready(state))
        salvageBesideConversion(state, inputs().damagedPackages, inputs().intactPackages);
}
BENCHMARK(BM_PackageSalvageBesideConversion)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kDocuments);

// The resident memory of the live members of a process group.
std::int64_t groupResidentBytes(std::int64_t group) {
    static const std::int64_t pageSize = sysconf(_SC_PAGESIZE);
    std::int64_t total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || getpgid(pid) != group)
            continue;
        const QList<QByteArray> statm =
            readFile(QStringLiteral("/proc/%1/statm").arg(pid)).split(' ');
        if (statm.size() > 1)
            total += statm[1].toLongLong() * pageSize;
    }
    return total;
}

// Watches the program's own office processes from a thread of its own: every process group
// seen, and the peak resident memory of one process and of all of them together.
class OfficeSampler {
public:
    OfficeSampler() {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_stop) {
                lock.unlock();
                sample();
                lock.lock();
                m_wake.wait_for(lock, kSampleEvery, [this] { return m_stop; });
            }
        });
    }
    ~OfficeSampler() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void sample() {
        const auto control =
            platform::AutomationRegistry::processControl(QStringLiteral("Word.Application"));
        if (!control)
            return;
        std::int64_t total = 0;
        for (std::int64_t group : control->ownedProcessGroups()) {
            const std::int64_t bytes = groupResidentBytes(group);
            total += bytes;
            std::lock_guard lock(m_mutex);
            m_groups.insert(group);
            m_peakOne = std::max(m_peakOne, bytes);
        }
        std::lock_guard lock(m_mutex);
        m_peakAll = std::max(m_peakAll, total);
    }
    std::size_t groupsSeen() const {
        std::lock_guard lock(m_mutex);
        return m_groups.size();
    }
    double peakOneMB() const {
        std::lock_guard lock(m_mutex);
        return double(m_peakOne) / (1024 * 1024);
    }
    double peakAllMB() const {
        std::lock_guard lock(m_mutex);
        return double(m_peakAll) / (1024 * 1024);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::set<std::int64_t> m_groups;
    std::int64_t m_peakOne = 0, m_peakAll = 0;
    std::thread m_thread;
};

void BM_TwoHundredInputsInTurn(benchmark::State& state) {
    if (!ready(state))
        return;
    QStringList damaged;
    for (int n = 0; n < kDocuments; ++n)
        damaged << inputs().damagedDocs[n] << inputs().damagedPackages[n];
    // The processes of the runs before end first, so that every start is counted.
    platform::AutomationRegistry::forgetOfficeModule();
    platform::CAxImage converter;
    OfficeSampler sampler;
    int n = 0;
    for (auto _ : state) {
        salvage(damaged[n % damaged.size()], nextFolder(), &converter);
        sampler.sample();
        // What the inputs wrote is not what is measured here.
        RemoveFolderTree(workDir().filePath(QStringLiteral("out/run%1/").arg(g_run - 1)));
        ++n;
    }
    state.counters["inputs"] = n;
    state.counters["office_starts"] = double(sampler.groupsSeen());
    state.counters["inputs_per_start"] = double(n) / std::max<std::size_t>(1, sampler.groupsSeen());
    state.counters["peak_rss_one_MB"] = sampler.peakOneMB();
    state.counters["peak_rss_all_MB"] = sampler.peakAllMB();
}
BENCHMARK(BM_TwoHundredInputsInTurn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kLongRunInputs);

} // namespace

// Stands in for the window's timer while the benchmark runs: ends an office call that hangs.
class OverdueCallTicker {
public:
    OverdueCallTicker() {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            while (!m_wake.wait_for(lock, kTick, [this] { return m_stop; })) {
                if (const auto control = platform::AutomationRegistry::processControl(
                        QStringLiteral("Word.Application")))
                    control->endOverdueInstances();
            }
        });
    }
    ~OverdueCallTicker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    static constexpr auto kTick = std::chrono::milliseconds(20);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    OverdueCallTicker ticker;
    // The routes' scratch files and the office's profiles stay in the benchmark's own folder.
    qputenv("TMPDIR", QFile::encodeName(workDir().path()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    TerminateWord();
    benchmark::Shutdown();
    return 0;
}
