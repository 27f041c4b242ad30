// What the office component leaves when a save cannot be completed or a damaged input loads as
// nothing, run through the salvage driver: a destination on a full file system, a package whose
// document part is damaged inside its deflate data, a Word 97-2003 document cut at half its
// length.

#include "platform/VisibleText.h"
#include "tests/integration/PackageEntries.h"
#include "tests/integration/SalvageDriverRun.h"
#include "tests/integration/SmallFileSystem.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/Filler.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>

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

// The files below a folder by their path relative to it, with their bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file), test::ReadFile(file));
    }
    return files;
}

// A picture of coloured noise: it does not compress to nothing, and none of its bytes is
// printable, so that no text is salvaged from it.
QByteArray noisePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 0x9E3779B9u ^ static_cast<quint32>(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xFF808080u | (state >> 8 & 0x7F7F7Fu));
        }
    }
    return test::ImageBytes(image, "BMP");
}

// Coloured noise as a JPEG: a picture of a size that a small file system feels.
QByteArray noiseJpeg(int width, int height) {
    QImage image = QImage::fromData(noisePicture(width, height), "BMP");
    return test::ImageBytes(image, "JPEG");
}

// A Word 97-2003 file of which only its pictures are left: a compound-file header, then
// pictures of several sizes between bytes that hold no text. Only the carving salvages
// anything from it, and every result is a picture or a document that carries pictures.
QByteArray picturesOnlyDocument() {
    test::CfbBuilder header;
    // Minor version 0 (in place of 0x3E, a printable byte) keeps the header free of text.
    header.setHeader32(24, 0x00030000);
    QByteArray bytes = header.build();
    for (const QSize size : {QSize(160, 120), QSize(220, 165), QSize(300, 225), QSize(400, 300)}) {
        bytes += test::Filler(3000);
        bytes += noisePicture(size.width(), size.height());
    }
    return bytes + test::Filler(3000);
}

// What a file system of 4 KB pages has room for below a file of the size: nothing of it fits.
qint64 roomBelow(qint64 size) {
    constexpr qint64 kPage = 4096;
    return (size - 1) / kPage * kPage;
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
    // Every document left opens in the office. The one under the input's name, which the office
    // saved from the whole input, holds the document's words; a text document holds what the
    // raw reading made of the bytes, which depend on the office that wrote the input.
    const QMap<QString, QString> texts = textsOf(documents);
    for (const QString& document : documents) {
        SCOPED_TRACE(document.toStdString());
        ASSERT_TRUE(texts.contains(document)) << "the office cannot open it";
        if (document.endsWith(QStringLiteral("-minutes.doc")))
            EXPECT_TRUE(texts.value(document).contains(paragraphs().first()));
        else
            EXPECT_TRUE(platform::HoldsVisibleText(texts.value(document)));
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
    // Every document that a route saved, under the input's name or another, opens and holds
    // something to read. Which words a cut or damaged input keeps depends on where the office
    // that wrote it put them, which differs between machines.
    const QMap<QString, QString> texts = textsOf(documents);
    for (const QString& saved : documents) {
        SCOPED_TRACE(saved.toStdString());
        ASSERT_TRUE(texts.contains(saved)) << "the office cannot open it";
        EXPECT_TRUE(platform::HoldsVisibleText(texts.value(saved)))
            << "an empty document: " << qPrintable(texts.value(saved));
    }
}

// A destination on a small file system of its own, apart from the temporary folder, so that
// every picture reaches it by a copy: whatever room is left, each picture is the carved picture
// byte for byte or is not there, nothing of a cut copy stays, and an input all of whose results
// would be cut is "Failed".
TEST_F(OfficeOutputOnFailureTest, AFullDestinationOnAnotherFileSystemGivesWholePicturesOrNone) {
    constexpr qint64 kFileSystemSize = 2 * 1024 * 1024;
    const QString doc = input(QStringLiteral("pictures.doc"), picturesOnlyDocument());
    const auto run = [&](const QString& name, qint64 room, QStringList& fields) {
        const QString root = path(name);
        auto fileSystem = std::make_unique<test::SmallFileSystem>(root, kFileSystemSize);
        if (!fileSystem->mounted())
            return fileSystem;
        struct stat destination {};
        struct stat temp {};
        EXPECT_EQ(::stat(QFile::encodeName(root).constData(), &destination), 0);
        EXPECT_EQ(::stat(QFile::encodeName(path(QStringLiteral("tmp"))).constData(), &temp), 0);
        EXPECT_NE(destination.st_dev, temp.st_dev) << "the folders share a file system";
        EXPECT_TRUE(room < 0 || fileSystem->leaveRoom(room));
        QString log;
        const QStringList lines = salvage(root, {doc}, &log);
        EXPECT_EQ(lines.size(), 1);
        fields = lines.value(0).split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 3) << qPrintable(lines.value(0));
        std::cout << qPrintable(name) << ": " << qPrintable(lines.value(0)) << std::endl;
        EXPECT_EQ(leftoversIn(root), QStringList());
        return fileSystem;
    };

    // With room for everything: the pictures as carved, and what else the route makes.
    QStringList fields;
    QMap<QString, QByteArray> whole;
    {
        const auto roomy = run(QStringLiteral("roomy"), -1, fields);
        if (!roomy->mounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (that needs root)";
        ASSERT_EQ(fields.value(1), QStringLiteral("Done"));
        whole = filesBelow(fields.value(2));
    }
    qint64 smallest = std::numeric_limits<qint64>::max();
    int pictures = 0;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        smallest = std::min<qint64>(smallest, it.value().size());
        pictures += it.key().startsWith(QStringLiteral("pictures/"));
    }
    ASSERT_EQ(pictures, 4) << qPrintable(QStringList(whole.keys()).join(QLatin1Char(' ')));
    QStringList sizes;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        sizes << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().size());
    ASSERT_GT(roomBelow(smallest), 0)
        << "a result as small as a page proves nothing: " << qPrintable(sizes.join(", "));

    // Room for none of them, then for some of them.
    for (const qint64 room :
         {roomBelow(smallest), qint64(48 * 1024), qint64(120 * 1024), qint64(200 * 1024)}) {
        SCOPED_TRACE(room);
        const auto full = run(QStringLiteral("full%1").arg(room), room, fields);
        ASSERT_TRUE(full->mounted());
        const QMap<QString, QByteArray> left =
            fields.value(2).isEmpty() ? QMap<QString, QByteArray>() : filesBelow(fields.value(2));
        bool pictureLeft = false;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (!it.key().startsWith(QStringLiteral("pictures/")))
                continue;
            pictureLeft = true;
            EXPECT_TRUE(whole.contains(it.key())) << qPrintable(it.key());
            EXPECT_EQ(it.value().size(), whole.value(it.key()).size()) << qPrintable(it.key());
            EXPECT_TRUE(it.value() == whole.value(it.key())) << qPrintable(it.key());
        }
        // A document carries pictures, so it is made only when one of them was stored.
        if (room == roomBelow(smallest)) {
            EXPECT_EQ(fields.value(1), QStringLiteral("Failed"));
            EXPECT_FALSE(QFileInfo::exists(fields.value(2))) << "an output folder was left";
        } else {
            EXPECT_EQ(fields.value(1),
                      pictureLeft ? QStringLiteral("Done") : QStringLiteral("Failed"));
        }
    }
}

// The temporary folder on a small file system of its own: the input's copy, the carved pictures,
// their conversions, the rebuild's files and the office's own scratch files all go there and
// may be cut. Whatever room it has, each picture in the output is the one carved with room to
// spare, byte for byte, every document opens and the one under the input's name holds its
// text, and an input of which nothing whole came out is "Failed".
TEST_F(OfficeOutputOnFailureTest, AFullTemporaryFolderGivesWholeOutputsOrNone) {
    const QString flat = path(QStringLiteral("album.fodt"));
    const QList<QByteArray> originals = {noiseJpeg(500, 375), noiseJpeg(600, 450),
                                         noiseJpeg(700, 525)};
    ASSERT_TRUE(test::WriteFile(flat, test::FlatTextDocument(paragraphs(), originals)));
    ASSERT_TRUE(test::ConvertWithOffice(path(QStringLiteral("profile")), QStringLiteral("doc"),
                                        {flat}, path(QStringLiteral("in"))));
    const QString doc = path(QStringLiteral("in/album.doc"));
    ASSERT_TRUE(QFileInfo::exists(doc));
    std::cout << "input of " << QFileInfo(doc).size() << " bytes" << std::endl;

    // With room to spare: the pictures as carved.
    QString log;
    QStringList lines = salvage(path(QStringLiteral("roomy")), {doc}, &log);
    ASSERT_EQ(lines.size(), 1);
    QStringList fields = lines[0].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.value(1), QStringLiteral("Done"));
    const QMap<QString, QByteArray> whole = filesBelow(fields.value(2));
    int pictures = 0;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        pictures += it.key().startsWith(QStringLiteral("pictures/"));
    // Which of its pictures the office stores whole enough to carve depends on the office.
    ASSERT_GE(pictures, 2) << qPrintable(QStringList(whole.keys()).join(QLatin1Char(' ')));

    QStringList documents;
    for (const qint64 size : {qint64(200 * 1024), qint64(500 * 1024), qint64(1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QString temp = path(QStringLiteral("smalltmp%1").arg(size));
        test::SmallFileSystem fileSystem(temp, size);
        if (!fileSystem.mounted())
            GTEST_SKIP() << "a small file system cannot be mounted here (that needs root)";
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("TMPDIR"), temp);
        const QString root = path(QStringLiteral("out%1").arg(size));
        QString error;
        lines = test::RunSalvageDriver(root, {doc}, env, &error, {}, &log);
        ASSERT_EQ(lines.size(), 1) << qPrintable(error);
        std::cout << "temporary folder of " << size << " bytes: " << qPrintable(lines[0])
                  << std::endl;
        fields = lines[0].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3) << qPrintable(lines[0]);
        EXPECT_EQ(leftoversIn(root), QStringList());
        const QMap<QString, QByteArray> left =
            fields[2].isEmpty() ? QMap<QString, QByteArray>() : filesBelow(fields[2]);
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            std::cout << "  " << qPrintable(it.key()) << " " << it.value().size() << std::endl;
            if (it.key().startsWith(QStringLiteral("pictures/"))) {
                // The picture as converted with room to spare, or, where the conversion found
                // no room, as carved: one of the document's pictures whole from its first byte.
                const bool asConverted = it.value() == whole.value(it.key());
                const bool asCarved =
                    std::any_of(originals.begin(), originals.end(),
                                [&](const QByteArray& o) { return it.value().startsWith(o); });
                EXPECT_TRUE(asConverted || asCarved);
            } else if (it.key().endsWith(QStringLiteral(".txt"))) {
                EXPECT_TRUE(platform::HoldsVisibleText(QString::fromLatin1(it.value())));
            } else {
                const QString copy = path(QStringLiteral("saved/%1-%2").arg(size).arg(it.key()));
                QDir().mkpath(QFileInfo(copy).absolutePath());
                ASSERT_TRUE(test::WriteFile(copy, it.value()));
                documents.append(copy);
            }
        }
        EXPECT_EQ(fields[1], left.isEmpty() ? QStringLiteral("Failed") : QStringLiteral("Done"));
    }
    // Every document left opens; the one under the input's name holds the document's text.
    const QMap<QString, QString> texts = textsOf(documents);
    for (const QString& document : documents) {
        SCOPED_TRACE(document.toStdString());
        ASSERT_TRUE(texts.contains(document)) << "the office cannot open it";
        if (document.endsWith(QStringLiteral("-album.doc")))
            EXPECT_TRUE(texts.value(document).contains(paragraphs().last()));
        else
            EXPECT_TRUE(platform::HoldsVisibleText(texts.value(document)));
    }
}

} // namespace
} // namespace mendora
