/*
 * Checks the salvage engine's package work end to end through the file system.
 * WritePackageSkeleton fills a working folder with fixed package parts, keeps the salvaged styles
 * part and removes the media folder. StripEmbedIds and StripRelationshipIds run in that order on a
 * document part: the first joins the part's lines and empties r:embed values, and the second
 * empties every r: attribute value and drops whole reference tags. The file also covers the
 * part-file helpers and ZipFolderTree. Each test works in its own temporary root.
 */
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

// Turns a UTF-16 resource into the bytes the engine writes for it: Latin-1 text with every LF
// turned into CRLF, so a resource with one "\n" becomes a file with one "\r\n".
QByteArray onDisk(const char16_t* text) {
    return QString::fromUtf16(text).toLatin1().replace("\n", "\r\n");
}

// Reads the whole stream token by token, because QXmlStreamReader reports a parse error only once
// it reaches the bad token; any error makes the result false.
bool isWellFormed(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The folder holds a media image, a styles part and a stale content-types part. The skeleton must
// replace the content types, remove the media and keep the styles, even though no
// word/document.xml exists.
TEST(PackageSkeleton, WritesTheSixPartsAlsoWithoutADocumentPart) {
    test::ScopedTempRoot root;
    // The engine clears the working folder when it is made, so the salvage's files come after.
    CDocxRepairEngine engine(QStringLiteral(".docm"));
    const QString f = root.workingFolder();
    QDir().mkpath(f + "word/media");
    test::WriteFile(f + "word/media/image1.png", "png");
    test::WriteFile(f + "word/styles.xml", "<styles/>");
    test::WriteFile(f + "[Content_Types].xml", "old");

    // Writes over the files created above, so "old" must not survive in [Content_Types].xml.
    engine.WritePackageSkeleton(f);

    const auto files = test::ReadTree(f);
    // The styles part is the only salvaged file left; the image and its folder are gone and six
    // parts are added.
    EXPECT_EQ(files.keys(), (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                         "docProps/core.xml", "word/_rels/document.xml.rels",
                                         "word/styles.xml", "word/theme/theme1.xml"}));
    // The content-types and theme resources are raw byte arrays with an explicit size, so they are
    // compared byte for byte without the LF to CRLF conversion.
    EXPECT_EQ(files.value("[Content_Types].xml"),
              QByteArray(resources::kContentTypesPart,
                         static_cast<qsizetype>(resources::kContentTypesPartSize)));
    EXPECT_EQ(files.value("word/theme/theme1.xml"),
              QByteArray(resources::kThemePart, static_cast<qsizetype>(resources::kThemePartSize)));
    // The other four parts come from UTF-16 text and must match onDisk's conversion of it.
    EXPECT_EQ(files.value("_rels/.rels"), onDisk(resources::kPackageRelationshipsPart));
    EXPECT_EQ(files.value("docProps/app.xml"), onDisk(resources::kExtendedPropertiesPart));
    EXPECT_EQ(files.value("docProps/core.xml"), onDisk(resources::kCorePropertiesPart));
    EXPECT_EQ(files.value("word/_rels/document.xml.rels"),
              onDisk(resources::kDocumentRelationshipsPart));
    // The styles part is skipped because it is the salvage's own content, "<styles/>", and has no
    // declaration.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key() != "word/styles.xml") {
            EXPECT_TRUE(it.value().startsWith(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<"))
                << it.key().toStdString();
            // The only line break a generated part may hold is the one after its XML declaration.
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
    // Matches each item at or after the end of the previous match, so items must appear in the
    // given order without overlapping. For "abcab" and {"ab", "b"}, "ab" is found at 0, the search
    // resumes at 2, and "b" is found at 4, so the result is true. A missing item gives false; an
    // empty list gives true.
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
    // The package relationships must list the extended properties, core properties and main
    // document targets in exactly this order, each with its id.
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
    // The theme is checked in its raw bytes, as it is written without conversion.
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

// One input part for the two strip passes, with its expected bytes after each pass and the
// expected line count of the embed pass.
struct StripCase {
    const char* name;
    QByteArray before;
    QByteArray afterEmbed; // after the embed pass alone
    QByteArray afterBoth;  // after both passes
    // The number of progress calls the embed pass makes, one per line it steps through.
    int lines;
};

// Runs the two passes of the skeleton on a part: its bytes after the embed pass alone and after
// both, and the lines the passes stepped through.
struct Stripped {
    QByteArray afterEmbed;
    QByteArray afterBoth;
    int lines = 0;
};
// Uses a fresh temporary root per call, so cases cannot see each other's files or scratch output.
Stripped stripBoth(const QByteArray& part) {
    test::ScopedTempRoot root;
    const QString doc = root.root() + "/document.xml";
    test::WriteFile(doc, part);
    // The recording bar is attached through m_progress so that each line the embed pass reports
    // can be counted.
    platform::RecordingProgressBar bar;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    engine.m_progress = &bar;
    Stripped result;
    engine.StripEmbedIds(doc);
    result.afterEmbed = test::ReadFile(doc);
    // The count is taken before the relationship pass runs, so it reflects the embed pass alone.
    result.lines = static_cast<int>(bar.calls().size());
    engine.StripRelationshipIds(doc);
    result.afterBoth = test::ReadFile(doc);
    // Neither pass may leave its temporary file behind in the temp folder.
    EXPECT_FALSE(QFile::exists(root.temp() + "Qx0121testTemp.txt"));
    return result;
}

TEST(StripIds, EmptiesEveryValueOfEveryLine) {
    // The embed pass drops every line break except a lone CR; "a\rb\r\nc" counts 2 lines, and a
    // trailing "\n" starts no counted line. It empties only r:embed values with a closing quote.
    // The relationship pass empties any attribute with exactly the r prefix, whether quoted with '
    // or " or spaced around "=", but not xr:id or r:id inside text. A failed partial match such as
    // "r:embembed" still finds the marker inside it.
    const StripCase cases[] = {
        {"every embed on a line emptied", R"(<a r:embed="rId5"/><b r:embed="rId6"/>)",
         R"(<a r:embed=""/><b r:embed=""/>)", R"(<a r:embed=""/><b r:embed=""/>)", 1},
        {"no closing quote", "<a r:embed=\"rId5", "<a r:embed=\"rId5", "<a r:embed=\"rId5", 1},
        {"two lines become one", "<?xml?>\r\n<b r:id=\"rId9\" r:id=\"rId8\"/>",
         "<?xml?><b r:id=\"rId9\" r:id=\"rId8\"/>", "<?xml?><b r:id=\"\" r:id=\"\"/>", 2},
        {"one value per line", "<a r:embed=\"x\"/>\n<a r:embed=\"y\"/>\n",
         "<a r:embed=\"\"/><a r:embed=\"\"/>", "<a r:embed=\"\"/><a r:embed=\"\"/>", 2},
        {"empty value kept as it is", R"(<a r:embed="" r:link="rId3"/>)",
         R"(<a r:embed="" r:link="rId3"/>)", R"(<a r:embed="" r:link=""/>)", 1},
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
        // No value holds a tag start: a quote left open by damage does not swallow the markup
        // after it.
        {"value cut by a tag start", R"(<a r:id="rId3<w:t>kept</w:t><b r:id="rId4"/>)",
         R"(<a r:id="rId3<w:t>kept</w:t><b r:id="rId4"/>)",
         R"(<a r:id="rId3<w:t>kept</w:t><b r:id=""/>)", 1},
        // Every attribute of the relationships namespace names a relationship.
        {"every relationship attribute",
         R"(<dgm:relIds r:dm="rId7" r:lo="rId8" r:qs="rId9" r:cs="rId10"/><v:imagedata r:id="rId2" r:pict="rId3" o:title=""/>)",
         R"(<dgm:relIds r:dm="rId7" r:lo="rId8" r:qs="rId9" r:cs="rId10"/><v:imagedata r:id="rId2" r:pict="rId3" o:title=""/>)",
         R"(<dgm:relIds r:dm="" r:lo="" r:qs="" r:cs=""/><v:imagedata r:id="" r:pict="" o:title=""/>)",
         1},
        {"other prefixes and text kept",
         R"(<w:p w:rsidR="00AB12" xr:id="x1" w14:paraId="1A2B"><w:t>for:id="k" and r:id is</w:t></w:p>)",
         R"(<w:p w:rsidR="00AB12" xr:id="x1" w14:paraId="1A2B"><w:t>for:id="k" and r:id is</w:t></w:p>)",
         R"(<w:p w:rsidR="00AB12" xr:id="x1" w14:paraId="1A2B"><w:t>for:id="k" and r:id is</w:t></w:p>)",
         1},
        {"spaces around the equals sign and single quotes", "<a r:id = 'rId3'\tr:embed=\"rId4\"/>",
         "<a r:id = 'rId3'\tr:embed=\"\"/>", "<a r:id = ''\tr:embed=\"\"/>", 1},
    };
    // Checks all three results for each case and names the case on failure, so one failing case
    // does not hide the rest.
    for (const StripCase& c : cases) {
        const Stripped stripped = stripBoth(c.before);
        EXPECT_EQ(stripped.afterEmbed, c.afterEmbed) << c.name;
        EXPECT_EQ(stripped.lines, c.lines) << c.name;
        EXPECT_EQ(stripped.afterBoth, c.afterBoth) << c.name;
    }
}

// A Word body is one line: every id on it is emptied, the references that the office refuses
// without their part go, and every other byte stays as it was.
TEST(StripIds, BodyOnOneLineKeepsItsMarkupAroundTheEmptiedIds) {
    // One CRLF after the declaration and another inside the footer reference tag; the embed pass
    // must join both before the relationship pass matches the tag.
    const QByteArray before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:document xmlns:w=\"w\" xmlns:r=\"r\"><w:body>"
        "<w:p><w:hyperlink r:id=\"rId4\" w:history=\"1\"><w:r><w:t>Alpha</w:t></w:r></w:hyperlink>"
        "<w:r><w:drawing><a:blip r:embed=\"rId5\"/></w:drawing></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
        "<w:footnoteReference w:id=\"2\"/></w:r>"
        "<w:commentRangeStart w:id=\"0\"/><w:r><w:t xml:space=\"preserve\">Beta &amp; r:id</w:t>"
        "</w:r><w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"
        "<w:r><w:endnoteReference w:id=\"3\"></w:endnoteReference></w:r>"
        "<w:hyperlink r:id=\"rId6\"><w:r><w:t>Gamma</w:t></w:r></w:hyperlink></w:p>"
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId7\"/>"
        "<w:footerReference w:type=\"first\"\r\n r:id=\"rId8\"/><w:pgSz w:w=\"11906\"/>"
        "</w:sectPr></w:body></w:document>";
    // Hyperlinks stay with emptied ids. The footnote, comment, endnote, header and footer
    // references are gone, and the endnote's separate end tag goes with them. A style value that
    // only names a footnote reference stays.
    const QByteArray after =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"w\" xmlns:r=\"r\"><w:body>"
        "<w:p><w:hyperlink r:id=\"\" w:history=\"1\"><w:r><w:t>Alpha</w:t></w:r></w:hyperlink>"
        "<w:r><w:drawing><a:blip r:embed=\"\"/></w:drawing></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr></w:r>"
        "<w:commentRangeStart w:id=\"0\"/><w:r><w:t xml:space=\"preserve\">Beta &amp; r:id</w:t>"
        "</w:r><w:commentRangeEnd w:id=\"0\"/><w:r></w:r>"
        "<w:r></w:r>"
        "<w:hyperlink r:id=\"\"><w:r><w:t>Gamma</w:t></w:r></w:hyperlink></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\"/>"
        "</w:sectPr></w:body></w:document>";
    // Only the final bytes are compared here; line counting is covered by the table above.
    EXPECT_EQ(stripBoth(before).afterBoth, after);
}

// Only the references themselves go: elements of like names, tags that damage left unclosed and
// every byte around them stay.
TEST(StripIds, DropsOnlyWholeRefusedReferenceTags) {
    // Each case lists the part before both passes and the bytes expected after them.
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"like names kept",
         R"(<w:footnotePr/><w:footnoteRef/><w:headerReferences/><w:commentReferenceX a="1"/>)",
         R"(<w:footnotePr/><w:footnoteRef/><w:headerReferences/><w:commentReferenceX a="1"/>)"},
        {"quoted tag end inside", R"(a<w:footnoteReference w:id="1>2"/>b)", "ab"},
        {"unclosed before the next tag",
         R"(<w:footerReference w:type="default" r:id="rId9"<w:p>x</w:p>)",
         R"(<w:footerReference w:type="default" r:id=""<w:p>x</w:p>)"},
        {"unclosed at the end of the part", R"(<w:p>x</w:p><w:headerReference w:type="def)",
         R"(<w:p>x</w:p><w:headerReference w:type="def)"},
        {"double tag start", R"(<<w:endnoteReference w:id="1"/>)", "<"},
        {"across pieces", QByteArray(65530, 'x') + R"(<w:footerReference r:id="rId1"/>end)",
         QByteArray(65530, 'x') + "end"},
        {"longer than any reference",
         "<w:headerReference w:type=\"" + QByteArray(5000, 't') + "\"/>",
         "<w:headerReference w:type=\"" + QByteArray(5000, 't') + "\"/>"},
    };
    // Every input here is a single line without r:embed, so the embed pass must return it
    // unchanged.
    for (const Case& c : cases) {
        const Stripped stripped = stripBoth(c.before);
        EXPECT_EQ(stripped.afterBoth, c.after) << c.name;
        // The embed pass drops nothing.
        EXPECT_EQ(stripped.afterEmbed, c.before) << c.name;
    }
}

// Calls only the embed pass, on a path that was never created.
TEST(StripIds, MissingDocumentPartIsLeftAlone) {
    test::ScopedTempRoot root;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    engine.StripEmbedIds(root.root() + "/missing.xml");
    // The pass must not create the part it was asked to read.
    EXPECT_FALSE(QFile::exists(root.root() + "/missing.xml"));
    // A missing part must also leave no scratch file in the temp folder.
    EXPECT_FALSE(QFile::exists(root.temp() + "Qx0121testTemp.txt"));
}

// ParentFolderOfPath cuts at the last slash and drops it; a bare file name gives an empty string.
TEST(PartFiles, ParentFolderAndReset) {
    EXPECT_EQ(ParentFolderOfPath("/a/b/c.xml"), QString("/a/b"));
    EXPECT_EQ(ParentFolderOfPath("c.xml"), QString());
    test::TempDir dir;
    const QString path = dir.file("ro.txt");
    test::WriteFile(path, "x");
    // The file is made read-only for the owner, so the helper must give write access back.
    QFile::setPermissions(path, QFile::ReadOwner);
    // Without the delete flag, the helper returns the same path and keeps the file, now writable
    // by its owner.
    EXPECT_EQ(ResetFileForWrite(path, false), path);
    EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
    // With the delete flag set, the file is removed.
    ResetFileForWrite(path, true);
    EXPECT_FALSE(QFile::exists(path));
}

// The tree has a nested folder, so the archive must hold each file's path relative to the working
// folder.
TEST(ZipFolderTree, ZipsEveryFileUnderItsRelativeName) {
    test::ScopedTempRoot root;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    const QString f = root.workingFolder();
    QDir().mkpath(f + "word/media");
    test::WriteFile(f + "word/document.xml", "<doc/>");
    test::WriteFile(f + "word/media/a.png", "png");
    test::WriteFile(f + "[Content_Types].xml", "<Types/>");
    // The archive goes to the temp folder, outside the tree being zipped.
    const QString archive = root.temp() + "temp12kol1.docx";
    EXPECT_TRUE(engine.ZipFolderTree(f, archive));
    QByteArray listing;
    // The "-Z1" listing prints one entry name per line; the names are sorted before comparing, so
    // entry order does not matter.
    ASSERT_EQ(test::RunUnzip({"-Z1", archive}, &listing), 0);
    QStringList names = QString::fromLatin1(listing).split('\n', Qt::SkipEmptyParts);
    names.sort();
    // Only files are listed, with no entries for the word or media folders.
    EXPECT_EQ(names, (QStringList{"[Content_Types].xml", "word/document.xml", "word/media/a.png"}));
    EXPECT_TRUE(engine.ZipFolderTree(f, root.root() + "/no/such/folder/x.zip"));
}

} // namespace
} // namespace mendora
