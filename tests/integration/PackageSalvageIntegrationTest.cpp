#include "docsalvage/WordProbes.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/RecordingControls.h"
#include "tests/integration/PackageEntries.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/ZipFixture.h"

#include <QColor>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace mendora {
namespace {

QStringList listedNames(const QString& archive) {
    QByteArray listing;
    if (test::RunUnzip({QStringLiteral("-Z1"), archive}, &listing) != 0)
        return {};
    QStringList names = QString::fromLatin1(listing).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// A package the office suite wrote, with two paragraphs and three pictures; "" when it cannot.
QString convertToDocx(const QString& work) {
    QList<QByteArray> pictures;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        pictures.append(test::PictureBytes("PNG", 40 + pictures.size(), 30, colour));
    const QString source = work + "/pictures.fodt";
    if (!test::WriteFile(source, test::FlatTextDocument({"Hello one", "Hello two"}, pictures)) ||
        !test::ConvertWithOffice(work + "/profile", "docx", {source}, work))
        return {};
    const QString docx = work + "/pictures.docx";
    return QFile::exists(docx) ? docx : QString();
}

TEST(PackageSalvageWithOffice, DocumentWithoutCentralDirectoryIsSalvagedWhole) {
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    test::ScopedTempRoot root;
    const QString work = root.root();
    const QString docxPath = convertToDocx(work);
    ASSERT_FALSE(docxPath.isEmpty());
    const QByteArray docx = test::ReadFile(docxPath);

    const QString intactFolder = work + "/intact";
    ASSERT_EQ(test::RunUnzip({"-qo", docxPath, "-d", intactFolder}), 0);
    const auto intact = test::ReadTree(intactFolder);
    int pictures = 0;
    for (auto it = intact.begin(); it != intact.end(); ++it)
        pictures += it.key().startsWith("word/media/") ? 1 : 0;
    ASSERT_EQ(pictures, 3);

    const qsizetype cut = test::CentralDirectoryStart(docx);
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
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (!IsWordInstalled())
        GTEST_SKIP() << "the office component is not available as Word.Application";
    test::ScopedTempRoot root;
    const QString work = root.root();
    const QString docxPath = convertToDocx(work);
    ASSERT_FALSE(docxPath.isEmpty());
    const QByteArray docx = test::ReadFile(docxPath);
    const qsizetype cut = test::CentralDirectoryStart(docx);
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
    // The office component keeps its instances' profiles there until the program ends.
    const QStringList scratch =
        test::ListTree(root.temp()).filter(QRegularExpression(QStringLiteral("^(?!office-)")));
    EXPECT_EQ(scratch, QStringList());
}

} // namespace
} // namespace mendora
