#include "packagesalvage/CDocxRepairEngine.h"
#include "packagesalvage/PartFiles.h"
#include "platform/RecordingControls.h"
#include "resources/PackageParts.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace mendora {
namespace {

QByteArray onDisk(const char16_t* text) {
    return QString::fromUtf16(text).toLatin1().replace("\n", "\r\n");
}

bool isWellFormed(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TEST(PackageSkeleton, WritesTheSixPartsAlsoWithoutADocumentPart) {
    test::ScopedTempRoot root;
    // The engine clears the working folder when it is made, so the salvage's files come after.
    CDocxRepairEngine engine(QStringLiteral(".docm"));
    const QString f = root.workingFolder();
    QDir().mkpath(f + "word/media");
    test::WriteFile(f + "word/media/image1.png", "png");
    test::WriteFile(f + "word/styles.xml", "<styles/>");
    test::WriteFile(f + "[Content_Types].xml", "old");

    engine.WritePackageSkeleton(f);

    const auto files = test::ReadTree(f);
    EXPECT_EQ(files.keys(), (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                         "docProps/core.xml", "word/_rels/document.xml.rels",
                                         "word/styles.xml", "word/theme/theme1.xml"}));
    EXPECT_EQ(files.value("[Content_Types].xml"),
              QByteArray(resources::kContentTypesPart,
                         static_cast<qsizetype>(resources::kContentTypesPartSize)));
    EXPECT_EQ(files.value("word/theme/theme1.xml"),
              QByteArray(resources::kThemePart, static_cast<qsizetype>(resources::kThemePartSize)));
    EXPECT_EQ(files.value("_rels/.rels"), onDisk(resources::kPackageRelationshipsPart));
    EXPECT_EQ(files.value("docProps/app.xml"), onDisk(resources::kExtendedPropertiesPart));
    EXPECT_EQ(files.value("docProps/core.xml"), onDisk(resources::kCorePropertiesPart));
    EXPECT_EQ(files.value("word/_rels/document.xml.rels"),
              onDisk(resources::kDocumentRelationshipsPart));
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key() != "word/styles.xml") {
            EXPECT_TRUE(it.value().startsWith(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<"))
                << it.key().toStdString();
            EXPECT_EQ(it.value().count("\r\n"), 1) << it.key().toStdString();
            EXPECT_TRUE(isWellFormed(it.value())) << it.key().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(f + "word/media"));
    // The main document is declared as a plain document whatever the input was.
    const QByteArray types = files.value("[Content_Types].xml");
    EXPECT_TRUE(types.contains("wordprocessingml.document.main+xml"));
    EXPECT_FALSE(types.contains("macroEnabled"));
}

TEST(PackageSkeleton, FixedPartsCarryTheirValuesInOrder) {
    auto inOrder = [](const QByteArray& part, const std::vector<QByteArray>& items) {
        qsizetype at = 0;
        for (const QByteArray& item : items) {
            const qsizetype found = part.indexOf(item, at);
            if (found < 0)
                return false;
            at = found + item.size();
        }
        return true;
    };
    const QByteArray rels = onDisk(resources::kPackageRelationshipsPart);
    EXPECT_TRUE(inOrder(rels, {"rId3", "extended-properties\" Target=\"docProps/app.xml\"", "rId2",
                               "core-properties\" Target=\"docProps/core.xml\"", "rId1",
                               "officeDocument\" Target=\"word/document.xml\""}));
    const QByteArray docRels = onDisk(resources::kDocumentRelationshipsPart);
    EXPECT_TRUE(
        inOrder(docRels, {"rId3", "webSettings.xml", "rId2", "settings.xml", "rId1", "styles.xml",
                          "rId5", "theme/theme1.xml", "rId4", "fontTable.xml"}));
    const QByteArray app = onDisk(resources::kExtendedPropertiesPart);
    EXPECT_TRUE(
        inOrder(app, {"<Template>Normal_Wordconv.dotm<", "<TotalTime>5<", "<Pages>2<",
                      "<Words>279<", "<Characters>1595<", "<Application>Microsoft Office Outlook<",
                      "<DocSecurity>0<", "<Lines>0<", "<Paragraphs>0<", "<ScaleCrop>false<",
                      "<Company>", "<LinksUpToDate>false<", "<CharactersWithSpaces>0<",
                      "<SharedDoc>false<", "<HyperlinksChanged>false<", "<AppVersion>12.0000<"}));
    const QByteArray core = onDisk(resources::kCorePropertiesPart);
    EXPECT_TRUE(inOrder(core, {"<dc:title>", "<dc:subject></dc:subject>",
                               "<dc:creator>Test</dc:creator>", "<cp:keywords></cp:keywords>",
                               "<dc:description></dc:description>", "<cp:lastModifiedBy>",
                               "<cp:revision>2<", "W3CDTF\">2010-11-22T08:25:00Z</dcterms:created>",
                               "W3CDTF\">2010-11-22T08:25:00Z</dcterms:modified>"}));
    const QByteArray theme(resources::kThemePart,
                           static_cast<qsizetype>(resources::kThemePartSize));
    EXPECT_TRUE(inOrder(theme, {"name=\"Office Theme\"",
                                "<a:clrScheme name=\"Office\">",
                                "windowText\" lastClr=\"000000\"",
                                "window\" lastClr=\"FFFFFF\"",
                                "1F497D",
                                "EEECE1",
                                "4F81BD",
                                "C0504D",
                                "9BBB59",
                                "8064A2",
                                "4BACC6",
                                "F79646",
                                "0000FF",
                                "800080",
                                "<a:fontScheme name=\"Office\">",
                                "<a:latin typeface=\"Cambria\"/>",
                                "<a:ea typeface=\"\"/><a:cs typeface=\"\"/>",
                                "<a:latin typeface=\"Calibri\"/>",
                                "<a:fmtScheme name=\"Office\">",
                                "<a:fillStyleLst>",
                                "<a:lnStyleLst>",
                                "<a:effectStyleLst>",
                                "<a:bgFillStyleLst>",
                                "<a:objectDefaults/><a:extraClrSchemeLst/>"}));
}

struct StripCase {
    const char* name;
    QByteArray before;
    QByteArray afterEmbed; // after the embed pass alone
    QByteArray afterBoth;  // after both passes
    int lines;
};

TEST(StripIds, EmptiesTheFirstValueOfEveryLine) {
    const StripCase cases[] = {
        {"first embed emptied, second kept", R"(<a r:embed="rId5"/><b r:embed="rId6"/>)",
         R"(<a r:embed=""/><b r:embed="rId6"/>)", R"(<a r:embed=""/><b r:embed="rId6"/>)", 1},
        {"no closing quote", "<a r:embed=\"rId5", "<a r:embed=\"rId5", "<a r:embed=\"rId5", 1},
        {"two lines become one", "<?xml?>\r\n<b r:id=\"rId9\" r:id=\"rId8\"/>",
         "<?xml?><b r:id=\"rId9\" r:id=\"rId8\"/>", "<?xml?><b r:id=\"\" r:id=\"rId8\"/>", 2},
        {"one value per line", "<a r:embed=\"x\"/>\n<a r:embed=\"y\"/>\n",
         "<a r:embed=\"\"/><a r:embed=\"\"/>", "<a r:embed=\"\"/><a r:embed=\"\"/>", 2},
        {"empty value kept as it is", R"(<a r:embed="" r:link="rId3"/>)",
         R"(<a r:embed="" r:link="rId3"/>)", R"(<a r:embed="" r:link="rId3"/>)", 1},
        {"no marker", "<w:t>plain</w:t>", "<w:t>plain</w:t>", "<w:t>plain</w:t>", 1},
        {"lone CR stays", "a\rb\r\nc", "a\rbc", "a\rbc", 2},
        {"empty part", "", "", "", 0},
        {"marker after a broken-off start of itself", R"(<a r:embembed="rId5"/>)",
         R"(<a r:embembed=""/>)", R"(<a r:embembed=""/>)", 1},
        // Parts are read in pieces of 64 KB: a marker and a value across a piece boundary, and a
        // value without a closing quote longer than a piece, copied back as it was.
        {"marker across pieces", QByteArray(65530, 'x') + R"( r:embed="rId5"/>)",
         QByteArray(65530, 'x') + R"( r:embed=""/>)", QByteArray(65530, 'x') + R"( r:embed=""/>)",
         1},
        {"long value without closing quote",
         "<a r:embed=\"" + QByteArray(150000, 'v') + "\r\n<b r:embed=\"rId2\"/>",
         "<a r:embed=\"" + QByteArray(150000, 'v') + "<b r:embed=\"\"/>",
         "<a r:embed=\"" + QByteArray(150000, 'v') + "<b r:embed=\"\"/>", 2},
    };
    for (const StripCase& c : cases) {
        test::ScopedTempRoot root;
        const QString doc = root.root() + "/document.xml";
        test::WriteFile(doc, c.before);
        platform::RecordingProgressBar bar;
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        engine.m_progress = &bar;
        engine.StripEmbedIds(doc);
        EXPECT_EQ(test::ReadFile(doc), c.afterEmbed) << c.name;
        EXPECT_EQ(static_cast<int>(bar.calls().size()), c.lines) << c.name;
        engine.StripRelationshipIds(doc);
        EXPECT_EQ(test::ReadFile(doc), c.afterBoth) << c.name;
        EXPECT_FALSE(QFile::exists(root.temp() + "Qx0121testTemp.txt")) << c.name;
    }
}

TEST(StripIds, MissingDocumentPartIsLeftAlone) {
    test::ScopedTempRoot root;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    engine.StripEmbedIds(root.root() + "/missing.xml");
    EXPECT_FALSE(QFile::exists(root.root() + "/missing.xml"));
    EXPECT_FALSE(QFile::exists(root.temp() + "Qx0121testTemp.txt"));
}

TEST(PartFiles, ParentFolderAndReset) {
    EXPECT_EQ(ParentFolderOfPath("/a/b/c.xml"), QString("/a/b"));
    EXPECT_EQ(ParentFolderOfPath("c.xml"), QString());
    test::TempDir dir;
    const QString path = dir.file("ro.txt");
    test::WriteFile(path, "x");
    QFile::setPermissions(path, QFile::ReadOwner);
    EXPECT_EQ(ResetFileForWrite(path, false), path);
    EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
    ResetFileForWrite(path, true);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ZipFolderTree, ZipsEveryFileUnderItsRelativeName) {
    test::ScopedTempRoot root;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    const QString f = root.workingFolder();
    QDir().mkpath(f + "word/media");
    test::WriteFile(f + "word/document.xml", "<doc/>");
    test::WriteFile(f + "word/media/a.png", "png");
    test::WriteFile(f + "[Content_Types].xml", "<Types/>");
    const QString archive = root.temp() + "temp12kol1.docx";
    EXPECT_TRUE(engine.ZipFolderTree(f, archive));
    QByteArray listing;
    ASSERT_EQ(test::RunUnzip({"-Z1", archive}, &listing), 0);
    QStringList names = QString::fromLatin1(listing).split('\n', Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, (QStringList{"[Content_Types].xml", "word/document.xml", "word/media/a.png"}));
    EXPECT_TRUE(engine.ZipFolderTree(f, root.root() + "/no/such/folder/x.zip"));
}

} // namespace
} // namespace mendora
