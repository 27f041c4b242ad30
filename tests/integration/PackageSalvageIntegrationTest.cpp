#include "docsalvage/WordProbes.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/RecordingControls.h"
#include "tests/support/ZipFixture.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace mendora {
namespace {

QByteArray pngOf(int width, QColor colour) {
    QImage image(width, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A flat OpenDocument text with two paragraphs and three embedded pictures.
QByteArray flatDocumentWithPictures() {
    QByteArray pictures;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        pictures += "<text:p>Picture " + QByteArray::number(i) + "<draw:frame draw:name=\"p" +
                    QByteArray::number(i) +
                    "\" text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"1.5cm\">"
                    "<draw:image><office:binary-data>" +
                    pngOf(40 + i, colours[i]).toBase64() +
                    "</office:binary-data></draw:image></draw:frame></text:p>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:body><office:text><text:p>Hello one</text:p><text:p>Hello two</text:p>" +
           pictures + "</office:text></office:body></office:document>";
}

qsizetype centralDirectoryStart(const QByteArray& zip) {
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > zip.size())
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(zip.constData() + end + 16);
    return static_cast<qsizetype>(p[0] | p[1] << 8 | p[2] << 16 |
                                  static_cast<unsigned>(p[3]) << 24);
}

QStringList listedNames(const QString& archive) {
    QByteArray listing;
    if (test::RunUnzip({QStringLiteral("-Z1"), archive}, &listing) != 0)
        return {};
    QStringList names = QString::fromLatin1(listing).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// Converts the generated document with the office suite; "" when it cannot.
QString convertToDocx(const QString& office, const QString& work) {
    if (!test::WriteFile(work + "/pictures.fodt", flatDocumentWithPictures()))
        return {};
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + work + "/profile",
                           "--headless", "--convert-to", "docx", "--outdir", work,
                           work + "/pictures.fodt"});
    if (!convert.waitForFinished(180000))
        return {};
    const QString docx = work + "/pictures.docx";
    return QFile::exists(docx) ? docx : QString();
}

TEST(PackageSalvageWithOffice, DocumentWithoutCentralDirectoryIsSalvagedWhole) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    test::ScopedTempRoot root;
    const QString work = root.root();
    const QString docxPath = convertToDocx(office, work);
    ASSERT_FALSE(docxPath.isEmpty());
    const QByteArray docx = test::ReadFile(docxPath);

    const QString intactFolder = work + "/intact";
    ASSERT_EQ(test::RunUnzip({"-qo", docxPath, "-d", intactFolder}), 0);
    const auto intact = test::ReadTree(intactFolder);
    int pictures = 0;
    for (auto it = intact.begin(); it != intact.end(); ++it)
        pictures += it.key().startsWith("word/media/") ? 1 : 0;
    ASSERT_EQ(pictures, 3);

    const qsizetype cut = centralDirectoryStart(docx);
    ASSERT_GT(cut, 0);
    ASSERT_TRUE(test::WriteFile(work + "/cut.docx", docx.left(cut)));

    CDocxRepairEngine engine(QStringLiteral(".docx"));
    ASSERT_TRUE(engine.OpenInputFile(work + "/cut.docx"));
    ASSERT_TRUE(engine.ScanPackage());
    const QString folder = root.workingFolder();
    EXPECT_EQ(test::ReadTree(folder), intact);

    const QString first = root.temp() + "temp12kol1.docx";
    const QString second = root.temp() + "temp12kol2.docx";
    engine.ZipFolderTree(folder, first);
    engine.WritePackageSkeleton(folder);
    engine.ZipFolderTree(folder, second);

    QStringList intactNames = intact.keys();
    intactNames.sort();
    EXPECT_EQ(listedNames(first), intactNames);
    QStringList rebuilt = listedNames(second);
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                             "docProps/core.xml", "word/_rels/document.xml.rels",
                             "word/theme/theme1.xml", "word/document.xml", "word/styles.xml"})
        EXPECT_TRUE(rebuilt.contains(QString::fromLatin1(part))) << part;
    EXPECT_TRUE(rebuilt.filter("word/media/").isEmpty());
    EXPECT_EQ(test::RunUnzip({"-tqq", first}), 0);
    EXPECT_EQ(test::RunUnzip({"-tqq", second}), 0);
}

TEST(PackageSalvageWithOffice, WholeRouteOnADocumentWithoutCentralDirectory) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (!IsWordInstalled())
        GTEST_SKIP() << "the office component is not available as Word.Application";
    test::ScopedTempRoot root;
    const QString work = root.root();
    const QString docxPath = convertToDocx(office, work);
    ASSERT_FALSE(docxPath.isEmpty());
    const QByteArray docx = test::ReadFile(docxPath);
    const qsizetype cut = centralDirectoryStart(docx);
    ASSERT_GT(cut, 0);
    const QString input = work + "/in.docx";
    ASSERT_TRUE(test::WriteFile(input, docx.left(cut)));
    const QString dest = work + "/out/";
    QDir().mkpath(dest);

    platform::RecordingStatusText status;
    platform::RecordingProgressBar progress;
    {
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        EXPECT_TRUE(engine.RepairPackage(input, dest, &status, &progress));
    }
    EXPECT_EQ(status.text(), QString("Making new file Done.."));
    // The office suite repairs the package itself, so the first attempt gives the document.
    EXPECT_TRUE(QFile::exists(dest + "in.docx"));
    EXPECT_FALSE(QFile::exists(dest + "Rep_in.docx"));
    // A new document is saved as a package, so the text document takes the ".docx" name.
    EXPECT_TRUE(QFile::exists(dest + "in.docx_TEXT.docx"));
    EXPECT_EQ(test::ListTree(dest + "Media").size(), 3);
    EXPECT_EQ(test::ListTree(root.temp()), QStringList());
}

} // namespace
} // namespace mendora
