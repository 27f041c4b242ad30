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

// Gives the archive's entry names from "unzip -Z1", which prints one name per line, sorted so that
// the order inside the archive does not matter; when unzip exits nonzero the list is empty, which
// cannot equal an expected non-empty list.
QStringList listedNames(const QString& archive) {
    QByteArray listing;
    if (test::RunUnzip({QStringLiteral("-Z1"), archive}, &listing) != 0)
        return {};
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList names = QString::fromLatin1(listing).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// A package the office suite wrote, with two paragraphs and three pictures; "" when it cannot.
QString convertToDocx(const QString& work) {
    // The three PNGs are 40, 41 and 42 pixels wide, because the width grows with the list's size;
    // all are 30 high and each has its own colour.
    QList<QByteArray> pictures;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        pictures.append(test::PictureBytes("PNG", 40 + pictures.size(), 30, colour));
    const QString source = work + "/pictures.fodt";
    // A failed write or conversion gives an empty path, which the callers' ASSERT_FALSE catches.
    if (!test::WriteFile(source, test::FlatTextDocument({"Hello one", "Hello two"}, pictures)) ||
        !test::ConvertWithOffice(work + "/profile", "docx", {source}, work))
        return {};
    const QString docx = work + "/pictures.docx";
    // A finished conversion is not proof of output, so the package must exist on disk.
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
    // Counts the intact package's pictures; three are needed so that the later check for no media
    // in the second archive says something.
    int pictures = 0;
    for (auto it = intact.begin(); it != intact.end(); ++it)
        pictures += it.key().startsWith("word/media/") ? 1 : 0;
    ASSERT_EQ(pictures, 3);

    // Keeps every local header and its data but nothing from the central directory on, so the
    // engine must find the parts from local headers alone.
    const qsizetype cut = test::CentralDirectoryStart(docx);
    ASSERT_GT(cut, 0);
    ASSERT_TRUE(test::WriteFile(work + "/cut.docx", docx.left(cut)));

    CDocxRepairEngine engine(QStringLiteral(".docx"));
    ASSERT_TRUE(engine.OpenInputFile(work + "/cut.docx"));
    ASSERT_TRUE(engine.ScanPackage());
    const QString folder = root.workingFolder();
    // ScanPackage must rebuild every part byte for byte, the same as unzip's extraction of the
    // intact package.
    EXPECT_EQ(test::ReadTree(folder), intact);

    const QString first = root.temp() + "temp12kol1.docx";
    const QString second = root.temp() + "temp12kol2.docx";
    // The first zip is taken before the skeleton is written into the same folder, so it must hold
    // exactly the scanned parts; swapping these calls would change both archives.
    engine.ZipFolderTree(folder, first);
    engine.WritePackageSkeleton(folder);
    engine.ZipFolderTree(folder, second);

    QStringList intactNames = intact.keys();
    intactNames.sort();
    EXPECT_EQ(listedNames(first), intactNames);
    QStringList rebuilt = listedNames(second);
    // The second archive must hold the standard parts of a Word package.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                             "docProps/core.xml", "word/_rels/document.xml.rels",
                             "word/theme/theme1.xml", "word/document.xml", "word/styles.xml"})
        EXPECT_TRUE(rebuilt.contains(QString::fromLatin1(part))) << part;
    // Although the folder held three pictures before the skeleton was written, the second archive
    // is expected to carry none.
    EXPECT_TRUE(rebuilt.filter("word/media/").isEmpty());
    // "-tqq" tests each archive's integrity quietly, and exit status 0 means unzip read it without
    // error.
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
    // dest ends in a slash because the output names below are formed by plain concatenation.
    QDir().mkpath(dest);

    platform::RecordingStatusText status;
    platform::RecordingProgressBar progress;
    {
        // The scope ends the engine before the checks, so whatever its destructor does has
        // happened by then.
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        EXPECT_TRUE(engine.RepairPackage(input, dest, &status, &progress));
    }
    EXPECT_EQ(status.text(), QString("Making new file Done.."));
    // The office suite repairs the package itself, so the first attempt gives the document.
    EXPECT_TRUE(QFile::exists(dest + "in.docx"));
    EXPECT_FALSE(QFile::exists(dest + "Rep_in.docx"));
    // A new document is saved as a package, so the text document takes the ".docx" name.
    EXPECT_TRUE(QFile::exists(dest + "in.docx_TEXT.docx"));
    // Each of the source document's three pictures is expected as a file in the Media folder.
    EXPECT_EQ(test::ListTree(dest + "Media").size(), 3);
    // The office component keeps its instances' profiles there until the program ends.
    const QStringList scratch =
        test::ListTree(root.temp()).filter(QRegularExpression(QStringLiteral("^(?!office-)")));
    EXPECT_EQ(scratch, QStringList());
}

// A text document with a header and a footer, a footnote, an endnote, a comment, a link and a
// picture around its paragraphs, written as a package by the office suite; "" when it cannot.
QString convertDocumentWithReferences(const QString& work, const QStringList& paragraphs) {
    // The notes and links hang off fixed paragraph indexes: 1 gets a footnote, 2 an endnote, 3 a
    // comment and 4 a link. With fewer than five paragraphs, some of these are never written.
    QByteArray body;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        body += "<text:p>" + paragraphs[i].toUtf8();
        if (i == 1)
            body += "<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-citation>1"
                    "</text:note-citation><text:note-body><text:p>Footnote text</text:p>"
                    "</text:note-body></text:note>";
        if (i == 2)
            body += "<text:note text:id=\"n2\" text:note-class=\"endnote\"><text:note-citation>i"
                    "</text:note-citation><text:note-body><text:p>Endnote text</text:p>"
                    "</text:note-body></text:note>";
        if (i == 3)
            body += "<office:annotation><text:p>Comment text</text:p></office:annotation>";
        if (i == 4)
            body +=
                " <text:a xlink:type=\"simple\" xlink:href=\"https://example.org/\">link</text:a>";
        body += "</text:p>";
    }
    // One red 40 by 30 picture follows the paragraphs, drawn 2 cm by 1.5 cm.
    body += test::PictureParagraph(test::PictureBytes("PNG", 40, 30, QColor(Qt::red)),
                                   QStringLiteral("2cm"), QStringLiteral("1.5cm"));
    // The page layout enables a header and a footer, and the Standard master page fills them, so
    // the converted package gets header and footer parts.
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
        "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\"/>"
        "<style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" "
        "style:page-layout-name=\"pm1\"><style:header><text:p>Header words</text:p></style:header>"
        "<style:footer><text:p>Footer words</text:p></style:footer></style:master-page>"
        "</office:master-styles><office:body><office:text>" +
        body + "</office:text></office:body></office:document>\n";
    const QString source = work + "/references.fodt";
    if (!test::WriteFile(source, document) ||
        !test::ConvertWithOffice(work + "/profile", "docx", {source}, work))
        return {};
    const QString docx = work + "/references.docx";
    return QFile::exists(docx) ? docx : QString();
}

// The words of a package the office saved, as its document part holds them.
QString savedWords(const QString& package) {
    // Joins the text of every w:t element in document order with nothing between them, so a
    // paragraph split into runs by formatting still reads as one string for the contains checks.
    // The pattern matches "<w:t>" and "<w:t attributes>", but not "<w:tab/>" or "<w:tbl>".
    const QString xml = QString::fromUtf8(test::ReadPackageEntry(package, "word/document.xml"));
    QString words;
    const QRegularExpression run(QStringLiteral("<w:t(?: [^>]*)?>([^<]*)</w:t>"));
    for (auto it = run.globalMatch(xml); it.hasNext();)
        words += it.next().captured(1);
    return words;
}

// A package cut just after its document part loses the header, footer, notes and comments that
// its body refers to. The second rebuilt package empties every relationship id of the body and
// drops those references, so the office opens it and saves the body's words.
TEST(PackageSalvageWithOffice, SecondRebuiltPackageOfAPackageCutAfterItsBodyOpens) {
    if (test::OfficeProgram().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    if (!IsWordInstalled())
        GTEST_SKIP() << "the office component is not available as Word.Application";
    test::ScopedTempRoot root;
    const QString work = root.root();
    QStringList paragraphs;
    // Eight paragraphs, so that indexes 1 to 4 each carry their reference.
    for (int i = 0; i < 8; ++i)
        paragraphs.append(QStringLiteral("Paragraph %1 of the surviving body").arg(i));
    const QString docxPath = convertDocumentWithReferences(work, paragraphs);
    ASSERT_FALSE(docxPath.isEmpty());
    const QByteArray docx = test::ReadFile(docxPath);
    // Walks the entries in file order; cut becomes the end of the document part's data, and every
    // entry after it is lost. If no document part is found, cut stays -1 and the assertion below
    // stops the test.
    qsizetype cut = -1;
    QStringList lost;
    for (const test::PackageEntry& entry : test::PackageEntries(docx)) {
        if (entry.name == QStringLiteral("word/document.xml"))
            cut = entry.dataEnd;
        else if (cut >= 0)
            lost.append(entry.name);
    }
    ASSERT_GT(cut, 0);
    // The parts the body refers to come after it, as the office writes a package.
    for (const char* part :
         {"word/header1.xml", "word/footer1.xml", "word/footnotes.xml", "word/comments.xml"})
        ASSERT_TRUE(lost.contains(QString::fromLatin1(part))) << part;
    const QString input = work + "/in.docx";
    ASSERT_TRUE(test::WriteFile(input, docx.left(cut)));

    {
        // This block skips the first zip: the skeleton goes straight into the scanned folder, and
        // only that second archive is handed to the office.
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        ASSERT_TRUE(engine.OpenInputFile(input));
        ASSERT_TRUE(engine.ScanPackage());
        const QString folder = root.workingFolder();
        const QString second = root.temp() + "temp12kol2.docx";
        engine.WritePackageSkeleton(folder);
        engine.ZipFolderTree(folder, second);
        const QString target = work + "/second.docx";
        ASSERT_TRUE(engine.RepairThroughWord(second, target));
        ASSERT_TRUE(QFile::exists(target));
        const QString words = savedWords(target);
        for (const QString& paragraph : paragraphs)
            EXPECT_TRUE(words.contains(paragraph)) << paragraph.toStdString();
    }

    // The whole route: the first attempts may fail on the lost parts, the last one does not.
    const QString dest = work + "/out/";
    QDir().mkpath(dest);
    platform::RecordingStatusText status;
    platform::RecordingProgressBar progress;
    {
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        EXPECT_TRUE(engine.RepairPackage(input, dest, &status, &progress));
    }
    // Accepts either output name, and reads in.docx when both exist.
    const QString repaired =
        QFile::exists(dest + "in.docx") ? dest + "in.docx" : dest + "Rep_in.docx";
    ASSERT_TRUE(QFile::exists(repaired));
    const QString words = savedWords(repaired);
    for (const QString& paragraph : paragraphs)
        EXPECT_TRUE(words.contains(paragraph)) << paragraph.toStdString();
}

} // namespace
} // namespace mendora
