// What the office component leaves when a save cannot be completed or a damaged input loads as
// nothing, run through the salvage driver: a destination on a full file system, a package whose
// document part is damaged inside its deflate data, a Word 97-2003 document cut at half its
// length.

#include "tests/integration/PackageEntries.h"
#include "tests/integration/SalvageDriverRun.h"
#include "tests/integration/SmallFileSystem.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

namespace mendora {
namespace {

QStringList paragraphs() {
    QStringList result;
    for (int i = 0; i < 40; ++i)
        result.append(
            QStringLiteral("Paragraph %1 of the minutes on salvaging damaged files").arg(i));
    return result;
}

// The intact documents, written once for all tests: a Word 97-2003 document and a package, each
// with the paragraphs and a picture.
struct Fixture {
    test::TempDir dir;
    QByteArray doc;
    QByteArray docx;
};

Fixture* g_fixture = nullptr;

// The documents in a folder and its subfolders.
QStringList documentsIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.doc"), QStringLiteral("*.docx")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// What a failed save could have left: the scratch files of a save and the office's own temporary
// files.
QStringList leftoversIn(const QString& folder) {
    static const QRegularExpression scratch(QStringLiteral("^(lu.*\\.tmp|\\.mendora-save-.*)$"));
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (scratch.match(it.fileName()).hasMatch())
            found.append(it.filePath());
    }
    return found;
}

class OfficeOutputOnFailureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::OfficeProgram().isEmpty())
            return;
        g_fixture = new Fixture;
        const QString flat = g_fixture->dir.file(QStringLiteral("minutes.fodt"));
        test::WriteFile(
            flat, test::FlatTextDocument(paragraphs(),
                                         {test::PictureBytes("PNG", 160, 120, Qt::darkCyan)}));
        const QString profile = g_fixture->dir.file(QStringLiteral("profile"));
        test::ConvertWithOffice(profile, QStringLiteral("doc"), {flat}, g_fixture->dir.path());
        test::ConvertWithOffice(profile, QStringLiteral("docx"), {flat}, g_fixture->dir.path());
        g_fixture->doc = test::ReadFile(g_fixture->dir.file(QStringLiteral("minutes.doc")));
        g_fixture->docx = test::ReadFile(g_fixture->dir.file(QStringLiteral("minutes.docx")));
    }
    static void TearDownTestSuite() {
        delete g_fixture;
        g_fixture = nullptr;
    }

    void SetUp() override {
        if (const QString why = test::SalvageDriverUnavailable(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(g_fixture->doc.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            << "the office wrote no Word 97-2003 document";
        ASSERT_TRUE(g_fixture->docx.startsWith("PK")) << "the office wrote no package";
        QDir().mkpath(path(QStringLiteral("tmp")));
        m_env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"),
                     QStringLiteral("mendora.package.debug=true\nmendora.office.warning=true"));
    }

    QString path(const QString& name) const { return m_dir.file(name); }

    QString input(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(path(QStringLiteral("in")));
        const QString file = path(QStringLiteral("in/") + name);
        EXPECT_TRUE(test::WriteFile(file, bytes));
        return file;
    }

    // The salvage of the inputs into outputRoot: one line per input, and what was logged.
    QStringList salvage(const QString& outputRoot, const QStringList& inputs, QString* log) {
        QString error;
        const QStringList lines =
            test::RunSalvageDriver(outputRoot, inputs, m_env, &error, {}, log);
        EXPECT_EQ(lines.size(), inputs.size()) << qPrintable(error);
        return lines;
    }

    // The text of each document, as the office reads it; a document it cannot open is missing.
    QMap<QString, QString> textsOf(const QStringList& documents) {
        QMap<QString, QString> texts;
        if (documents.isEmpty())
            return texts;
        const QString out = path(QStringLiteral("txt"));
        QDir(out).removeRecursively();
        EXPECT_TRUE(test::ConvertWithOffice(path(QStringLiteral("profile")),
                                            QStringLiteral("txt:Text (encoded):UTF8"), documents,
                                            out));
        for (const QString& document : documents) {
            const QString text =
                out + QLatin1Char('/') + QFileInfo(document).completeBaseName() + ".txt";
            if (QFile::exists(text))
                texts.insert(document, QString::fromUtf8(test::ReadFile(text)));
        }
        return texts;
    }

    test::TempDir m_dir;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

// Whatever room is left on the destination, an input ends "Failed" or with documents that are
// whole; no save waits for the call deadline and nothing of a failed save stays.
TEST_F(OfficeOutputOnFailureTest, AFullDestinationGivesFailedOrWholeDocumentsOnly) {
    constexpr qint64 kFileSystemSize = 1024 * 1024;
    const QString doc = input(QStringLiteral("minutes.doc"), g_fixture->doc);
    QStringList documents;
    for (const qint64 room : {qint64(0), qint64(24 * 1024), qint64(128 * 1024)}) {
        SCOPED_TRACE(room);
        const QString root = path(QStringLiteral("full%1").arg(room));
        test::SmallFileSystem fileSystem(root, kFileSystemSize);
        // A file size limit would not do instead: the office processes that the driver starts
        // would inherit it, and the office's own temporary files are no destination.
        if (!fileSystem.mounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (that needs root)";
        ASSERT_TRUE(fileSystem.leaveRoom(room));
        QElapsedTimer timer;
        timer.start();
        QString log;
        const QStringList lines = salvage(root, {doc}, &log);
        const qint64 ms = timer.elapsed();
        ASSERT_EQ(lines.size(), 1);
        std::cout << "room " << room << " bytes: " << qPrintable(lines[0]) << " after " << ms
                  << " ms" << std::endl;
        const QStringList fields = lines[0].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3);
        EXPECT_TRUE(fields[1] == "Done" || fields[1] == "Failed") << qPrintable(lines[0]);
        EXPECT_FALSE(log.contains(QStringLiteral("an office call ran past")))
            << "a call waited for the deadline:\n"
            << qPrintable(log);
        EXPECT_EQ(leftoversIn(root), QStringList());
        // The documents are read from outside the full file system.
        for (const QString& document : documentsIn(root)) {
            const QString copy =
                path(QStringLiteral("saved/%1-%2").arg(room).arg(QFileInfo(document).fileName()));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            ASSERT_TRUE(QFile::copy(document, copy));
            documents.append(copy);
        }
    }
    // Every document left opens in the office and holds the document's words.
    const QMap<QString, QString> texts = textsOf(documents);
    for (const QString& document : documents) {
        SCOPED_TRACE(document.toStdString());
        ASSERT_TRUE(texts.contains(document)) << "the office cannot open it";
        EXPECT_TRUE(texts.value(document).contains(paragraphs().first()));
    }
}

// A package whose document part is damaged inside its deflate data loads as nothing with the
// office's repair: that is a failed attempt, the rebuilt packages are tried, and no empty
// document takes the input's name. A Word 97-2003 document cut at half its length is the same
// for the compound route.
TEST_F(OfficeOutputOnFailureTest, DamagedInputsGiveNoEmptyDocumentUnderTheirNames) {
    QByteArray package = g_fixture->docx;
    const QList<test::PackageEntry> entries = test::PackageEntries(package);
    const test::PackageEntry* document = nullptr;
    for (const test::PackageEntry& entry : entries) {
        if (entry.name == QLatin1String("word/document.xml"))
            document = &entry;
    }
    ASSERT_NE(document, nullptr);
    ASSERT_GT(document->dataEnd - document->dataOffset, 256);
    const qsizetype middle = (document->dataOffset + document->dataEnd) / 2;
    QByteArray garbage(64, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 53 + 7) & 0xFF);
    package.replace(middle - 32, 64, garbage);
    const QString docx = input(QStringLiteral("damaged.docx"), package);
    const QString doc =
        input(QStringLiteral("cut.doc"), g_fixture->doc.left(g_fixture->doc.size() / 2));

    QString log;
    const QStringList lines = salvage(path(QStringLiteral("out")), {docx, doc}, &log);
    ASSERT_EQ(lines.size(), 2);

    // Attempts B and C of the package route were tried.
    EXPECT_TRUE(log.contains(QRegularExpression("open-and-repair of \"[^\"]*temp12kol1.docx\"")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QRegularExpression("open-and-repair of \"[^\"]*temp12kol2.docx\"")))
        << qPrintable(log);

    QStringList documents;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3) << qPrintable(line);
        documents += documentsIn(fields[2]);
    }
    // Every document that a route saved, under the input's name or another, holds words.
    const QMap<QString, QString> texts = textsOf(documents);
    for (const QString& saved : documents) {
        SCOPED_TRACE(saved.toStdString());
        ASSERT_TRUE(texts.contains(saved)) << "the office cannot open it";
        EXPECT_TRUE(texts.value(saved).contains(paragraphs().first()));
    }
}

} // namespace
} // namespace mendora
