// The compound-file route end to end: Word 97-2003 documents written by LibreOffice, damaged,
// salvaged by the salvage driver against the office component, and checked for what the output
// folder holds and for what the run leaves behind.

#include "tests/integration/OfficeProcesses.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace mendora::test;

namespace {

// What a document written by the office holds: its paragraphs' words and two pictures.
constexpr int kParagraphs = 30;
const QSize kPngSize(64, 48);
const QSize kJpegSize(96, 72);

QString WordAt(int n) {
    return QStringLiteral("salvage%1").arg(n, 4, 10, QLatin1Char('0'));
}

// A flat text document: paragraphs of numbered words with a PNG and a JPEG between them.
QByteArray FlatDocument(const QByteArray& png, const QByteArray& jpeg) {
    const auto frame = [](const QString& name, QSize size, const QByteArray& bytes) {
        return PictureParagraph(bytes, QStringLiteral("%1pt").arg(size.width()),
                                QStringLiteral("%1pt").arg(size.height()), name);
    };
    QByteArray body;
    for (int p = 0; p < kParagraphs; ++p) {
        QStringList words;
        for (int w = 0; w < 40; ++w)
            words << WordAt(p * 40 + w);
        body += "<text:p>" + words.join(QLatin1Char(' ')).toUtf8() + "</text:p>";
        if (p == kParagraphs / 3)
            body += frame(QStringLiteral("png"), kPngSize, png);
        if (p == 2 * kParagraphs / 3)
            body += frame(QStringLiteral("jpeg"), kJpegSize, jpeg);
    }
    return FlatText(body);
}

// Converts the inputs with one command-line office of a fresh profile; true when it ended in
// time.
bool Convert(const QStringList& inputs, const QString& format, const QString& outDir) {
    TempDir profile;
    SeedProfile(profile.path());
    return ConvertWithOffice(profile.path(), format, inputs, outDir);
}

// Where bytes lie in data, as [offset, offset + size).
struct Span {
    qsizetype offset = -1;
    qsizetype size = 0;
};

// The stored PNG in a document: signature to the end of its IEND chunk.
Span PngIn(const QByteArray& data) {
    const qsizetype start = data.indexOf(QByteArray::fromHex("89504E470D0A1A0A"));
    const qsizetype end = data.indexOf("IEND", start);
    return start < 0 || end < 0 ? Span{} : Span{start, end + 8 - start};
}

// The stored JPEG: its JFIF start to the first end-of-image marker after it.
Span JpegIn(const QByteArray& data) {
    const qsizetype start = data.indexOf(QByteArray::fromHex("FFD8FFE0"));
    const qsizetype end = data.indexOf(QByteArray::fromHex("FFD9"), start);
    return start < 0 || end < 0 ? Span{} : Span{start, end + 2 - start};
}

// The words of the first paragraph as the office stored them, in 8 bits or in UTF-16.
Span FirstParagraphIn(const QByteArray& data) {
    QStringList words;
    for (int w = 0; w < 40; ++w)
        words << WordAt(w);
    const QString text = words.join(QLatin1Char(' '));
    const QByteArray narrow = text.toLatin1();
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    for (const QByteArray& stored : {narrow, wide}) {
        if (const qsizetype at = data.indexOf(stored); at >= 0)
            return Span{at, stored.size()};
    }
    return Span{};
}

bool Intact(const QByteArray& original, const QByteArray& damaged, Span span) {
    return span.offset >= 0 && damaged.size() >= span.offset + span.size &&
           damaged.mid(span.offset, span.size) == original.mid(span.offset, span.size);
}

// Processes whose command line names folder: the office instances that a run with its
// temporary folder there started.
std::vector<pid_t> ProcessesNaming(const QString& folder) {
    std::vector<pid_t> found;
    const QByteArray mark = QFile::encodeName(folder);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == getpid())
            continue;
        const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const bool zombie = close > 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
        if (!zombie && ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(mark))
            found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> GroupsNaming(const QString& folder) {
    std::vector<pid_t> groups;
    for (pid_t pid : ProcessesNaming(folder)) {
        const pid_t group = getpgid(pid);
        if (group > 0 && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

// What the run left under tmpdir that it should have removed: in the per-user temporary folder
// the compound route's scratch folder, GUID-named files and folders, office profiles; beside
// it, anything at all (the office's own scratch folders, for one).
QStringList Leftovers(const QString& tmpdir) {
    const QString user = QStringLiteral("mendora-%1").arg(geteuid());
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
    QStringList left = QDir(tmpdir).entryList(all);
    left.removeAll(user);
    const QRegularExpression scratch(QStringLiteral("^(rivtemp|\\{[0-9A-F-]{36}\\}.*|office-.*)$"));
    for (const QString& name : QDir(tmpdir + QLatin1Char('/') + user).entryList(all)) {
        if (scratch.match(name).hasMatch())
            left << user + QLatin1Char('/') + name;
    }
    return left;
}

struct DriverRun {
    bool finished = false;
    QStringList lines; // standard output, one line per input
    QString errors;    // standard error
};

DriverRun RunDriver(const QStringList& arguments, const QString& tmpdir,
                    const QStringList& settings = {},
                    const std::function<void()>& whileRunning = {}) {
    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    env.remove(QStringLiteral("MENDORA_OFFICE_MODULE"));
    for (const QString& setting : settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    driver.setProcessEnvironment(env);
#ifdef MENDORA_SALVAGE_DRIVER
    driver.start(QStringLiteral(MENDORA_SALVAGE_DRIVER), arguments);
#endif
    DriverRun run;
    if (!driver.waitForStarted())
        return run;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    while (!driver.waitForFinished(20)) {
        if (whileRunning)
            whileRunning();
        if (std::chrono::steady_clock::now() > until) {
            driver.kill();
            driver.waitForFinished();
            return run;
        }
    }
    run.finished = driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
    run.lines = QString::fromLocal8Bit(driver.readAllStandardOutput())
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromLocal8Bit(driver.readAllStandardError());
    return run;
}

// The intact documents, written once for all tests.
struct Fixture {
    TempDir dir;
    QByteArray png, jpeg;
    QString document; // a LibreOffice-written Word 97-2003 document
    QByteArray bytes;
};

Fixture* g_fixture = nullptr;

class CompoundRouteThroughDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (OfficeProgram().isEmpty())
            return;
        g_fixture = new Fixture;
        g_fixture->png = GradientPicture(kPngSize, "PNG", Qt::red, Qt::blue);
        g_fixture->jpeg = GradientPicture(kJpegSize, "JPEG", Qt::yellow, Qt::darkGreen);
        const QString flat = g_fixture->dir.file(QStringLiteral("report.fodt"));
        WriteFile(flat, FlatDocument(g_fixture->png, g_fixture->jpeg));
        Convert({flat}, QStringLiteral("doc"), g_fixture->dir.path());
        g_fixture->document = g_fixture->dir.file(QStringLiteral("report.doc"));
        g_fixture->bytes = ReadFile(g_fixture->document);
    }
    static void TearDownTestSuite() {
        delete g_fixture;
        g_fixture = nullptr;
    }

    void SetUp() override {
        if (OfficeProgram().isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed (no soffice)";
#ifndef MENDORA_SALVAGE_DRIVER
        GTEST_SKIP() << "the salvage driver is not built (benchmarks are off)";
#elif !defined(MENDORA_OFFICE_MODULE_PATH)
        GTEST_SKIP() << "the office module was not built (no LibreOffice SDK)";
#else
        if (!QFileInfo::exists(QStringLiteral(MENDORA_OFFICE_MODULE_PATH)))
            GTEST_SKIP() << "the office module is missing: " MENDORA_OFFICE_MODULE_PATH;
#endif
        ASSERT_TRUE(g_fixture->bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            << "the office wrote no Word 97-2003 document";
        ASSERT_TRUE(m_work.isValid());
        m_tmpdir = m_work.file(QStringLiteral("tmp"));
        m_out = m_work.file(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(m_tmpdir));
    }

    QString damaged(const QString& name, const QByteArray& bytes) {
        const QString path = m_work.file(name);
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    void expectNothingLeft() {
        EXPECT_TRUE(ProcessesNaming(m_tmpdir).empty()) << "office processes left behind";
        EXPECT_TRUE(Leftovers(m_tmpdir).isEmpty())
            << "temporary files left: " << Leftovers(m_tmpdir).join(' ').toStdString();
    }

    TempDir m_work;
    QString m_tmpdir;
    QString m_out;
};

QByteArray ZeroedHeader(const QByteArray& intact) {
    QByteArray bytes = intact;
    bytes.replace(0, 512, QByteArray(512, '\0'));
    return bytes;
}

QByteArray GarbageInTheMiddle(const QByteArray& intact) {
    QByteArray bytes = intact;
    QRandomGenerator random(1997);
    QByteArray garbage(4096, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random.bounded(256));
    bytes.replace(bytes.size() / 2 - 2048, 4096, garbage);
    return bytes;
}

QByteArray TruncatedAt70Percent(const QByteArray& intact) {
    return intact.left(intact.size() * 7 / 10);
}

// The size of every picture in folder that loads.
QList<QSize> PictureSizes(const QString& folder) {
    QList<QSize> sizes;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        const QImage image(file.filePath());
        if (!image.isNull())
            sizes << image.size();
    }
    return sizes;
}

TEST_F(CompoundRouteThroughDriverTest, DamagedDocumentsGiveOpenableDocumentsTextsAndPictures) {
    const QByteArray& intact = g_fixture->bytes;
    const Span png = PngIn(intact);
    const Span jpeg = JpegIn(intact);
    ASSERT_GE(png.offset, 0) << "the office stored no PNG";
    ASSERT_GE(jpeg.offset, 0) << "the office stored no JFIF picture";

    struct Case {
        QString name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("header.doc"), ZeroedHeader(intact)},
        {QStringLiteral("middle.doc"), GarbageInTheMiddle(intact)},
        {QStringLiteral("truncated.doc"), TruncatedAt70Percent(intact)},
    };
    QStringList inputs;
    for (const Case& c : cases)
        inputs << damaged(c.name, c.bytes);

    // Watched while the route runs: lock files beside the documents it opens and saves, and the
    // office processes it starts.
    QStringList locks;
    std::vector<pid_t> groupsSeen;
    const auto watch = [&] {
        for (const QString& folder : {m_tmpdir, m_out})
            locks += OfficeLockFiles(folder);
        for (pid_t group : GroupsNaming(m_tmpdir)) {
            if (std::find(groupsSeen.begin(), groupsSeen.end(), group) == groupsSeen.end())
                groupsSeen.push_back(group);
        }
    };
    const DriverRun run = RunDriver(QStringList{m_out} + inputs, m_tmpdir, {}, watch);
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), qsizetype(cases.size())) << run.errors.toStdString();
    watch();
    locks.removeDuplicates();
    EXPECT_TRUE(locks.isEmpty()) << "lock files: " << locks.join(' ').toStdString();
    // The processes serve instance after instance and input after input. An instance released
    // on a failure path holds its process until the next TerminateWord, so without a spare at
    // most two processes serve all the inputs' instances.
    EXPECT_GE(groupsSeen.size(), 1u);
    EXPECT_LE(groupsSeen.size(), 2u);

    QStringList documents;
    // The two text documents of each input whose first paragraph is intact.
    QList<QStringList> textDocuments;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        const QStringList fields = run.lines[qsizetype(i)].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields[1], QStringLiteral("Done"));
        const QString folder = fields[2];
        const QDir out(folder);
        // Where the damage falls depends on where the office that wrote the input put the
        // words: only words that the damage left are looked for.
        const QString text = cases[i].name + QStringLiteral("_TEXT.docx");
        const QString text2 = cases[i].name + QStringLiteral("_TEXT(2).docx");
        if (Intact(intact, cases[i].bytes, FirstParagraphIn(intact))) {
            EXPECT_TRUE(out.exists(text) || out.exists(text2))
                << out.entryList().join(' ').toStdString();
            textDocuments << QStringList{folder + text, folder + text2};
        }
        for (const QFileInfo& file : out.entryInfoList(QDir::Files))
            documents << file.filePath();

        const QList<QSize> pictures = PictureSizes(folder + QStringLiteral("pictures"));
        if (Intact(intact, cases[i].bytes, png)) {
            EXPECT_TRUE(pictures.contains(kPngSize)) << "the intact PNG was not carved";
        }
        if (Intact(intact, cases[i].bytes, jpeg)) {
            EXPECT_TRUE(pictures.contains(kJpegSize)) << "the intact JPEG was not carved";
        }
    }
    expectNothingLeft();

    // Every document of the output folders opens in the office; the text documents of an
    // input whose first paragraph the damage left hold its words.
    const QString texts = m_work.file(QStringLiteral("texts"));
    ASSERT_TRUE(Convert(documents, QStringLiteral("txt:Text (encoded):UTF8"), texts));
    const auto textPathOf = [&](const QString& document) {
        return texts + QLatin1Char('/') + QFileInfo(document).completeBaseName() +
               QStringLiteral(".txt");
    };
    const auto textOf = [&](const QString& document) { return ReadFile(textPathOf(document)); };
    for (const QString& document : documents) {
        SCOPED_TRACE(document.toStdString());
        ASSERT_TRUE(QFileInfo::exists(textPathOf(document))) << "the office could not open it";
    }
    for (const QStringList& pair : textDocuments) {
        SCOPED_TRACE(pair.first().toStdString());
        EXPECT_TRUE(textOf(pair[0]).contains(WordAt(1).toUtf8()) ||
                    textOf(pair[1]).contains(WordAt(1).toUtf8()));
    }
}

TEST_F(CompoundRouteThroughDriverTest, HungOfficeInstanceIsEndedAndTheRouteStillEndsDone) {
    // Several inputs, so that the route still has instances to create once the first process
    // is stopped: a route on one input can be over before the spare is up.
    constexpr int kInputs = 6;
    QStringList inputs;
    for (int n = 0; n < kInputs; ++n) {
        inputs << damaged(QStringLiteral("hang%1.doc").arg(n),
                          GarbageInTheMiddle(g_fixture->bytes));
    }
    // The first process is connected and serving once the spare is being started (a spare is
    // started on request only): stop it then, so that its current or next call hangs. Only the
    // watcher can end it while the route waits in that call.
    std::optional<pid_t> first, stopped;
    bool endedWhileRunning = false;
    // A killed member may linger as a zombie until it is reaped, and kill() still finds its
    // group; a live member names the run's folder.
    auto groupRuns = [&](pid_t group) {
        const std::vector<pid_t> groups = GroupsNaming(m_tmpdir);
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    auto stopFirstInstance = [&] {
        if (stopped) {
            endedWhileRunning = endedWhileRunning || !groupRuns(*stopped);
            return;
        }
        // Group ids say nothing of which process started first: they wrap around.
        const std::vector<pid_t> groups = GroupsNaming(m_tmpdir);
        if (!first && groups.size() == 1)
            first = groups.front();
        if (first && groups.size() >= 2 && kill(-*first, SIGSTOP) == 0)
            stopped = first;
    };
    const DriverRun run = RunDriver(QStringList{QStringLiteral("-v"), m_out} + inputs, m_tmpdir,
                                    {QStringLiteral("MENDORA_OFFICE_CALL_DEADLINE_MS=4000"),
                                     QStringLiteral("MENDORA_OFFICE_SPARE=1")},
                                    stopFirstInstance);
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_TRUE(stopped) << "no office instance was seen working";
    EXPECT_TRUE(endedWhileRunning) << "the hung instance was not ended during the route";
    EXPECT_FALSE(groupRuns(*stopped)) << "the hung instance still runs";
    const QStringList statuses =
        run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("status:"));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.last().trimmed(), QStringLiteral("status: Done"));
    ASSERT_EQ(run.lines.size(), kInputs);
    for (const QString& line : run.lines)
        EXPECT_TRUE(line.contains(QStringLiteral("\tDone\t"))) << line.toStdString();
    expectNothingLeft();
}

TEST_F(CompoundRouteThroughDriverTest, OfficeProcessesKilledDuringCallsLeaveACleanExitBehind) {
    // Every office process of the run is killed again and again, in whatever call it is: the
    // driver still ends every input, exits without a fault and leaves no process or profile.
    constexpr int kInputs = 4;
    constexpr int kPollsBetweenKills = 40; // 20 ms each
    QStringList inputs;
    for (int n = 0; n < kInputs; ++n) {
        inputs << damaged(QStringLiteral("killed%1.doc").arg(n),
                          GarbageInTheMiddle(g_fixture->bytes));
    }
    int polls = 0;
    int kills = 0;
    auto killOffices = [&] {
        if (++polls % kPollsBetweenKills != 0)
            return;
        for (const pid_t pid : ProcessesNaming(m_tmpdir)) {
            if (kill(pid, SIGKILL) == 0)
                ++kills;
        }
    };
    const DriverRun run = RunDriver(QStringList{m_out} + inputs, m_tmpdir,
                                    {QStringLiteral("MENDORA_OFFICE_SPARE=1")}, killOffices);
    ASSERT_TRUE(run.finished) << "the driver crashed or failed: " << run.errors.toStdString();
    EXPECT_GT(kills, 0) << "no office process was seen to kill";
    EXPECT_EQ(run.lines.size(), kInputs);
    expectNothingLeft();
}

TEST_F(CompoundRouteThroughDriverTest, TheRunLeavesNothingOfItsOwnAndAnOfficeItDidNotStartRuns) {
    ForeignOffice foreign;
    ASSERT_TRUE(foreign.started());
    const QString input =
        damaged(QStringLiteral("middle.doc"), GarbageInTheMiddle(g_fixture->bytes));
    // With the spare on, the run holds two processes when it exits.
    const DriverRun run =
        RunDriver({m_out, input}, m_tmpdir, {QStringLiteral("MENDORA_OFFICE_SPARE=1")});
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].contains(QStringLiteral("\tDone\t"))) << run.lines[0].toStdString();
    // No process and no profile of the run remain once it has exited.
    expectNothingLeft();
    EXPECT_TRUE(foreign.runs()) << "the office that the run did not start was ended";
}

} // namespace
