// Packages whose content must come through a salvage whole: body text in three scripts, embedded
// objects beside a custom XML part, and a document part of several megabytes. The office suite
// writes each of them; then its central directory is cut off.

#include "docsalvage/WordProbes.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "tests/integration/PackageEntries.h"
#include "tests/integration/SalvageDriverRun.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace mendora {
namespace {

const QStringList kScripts = {QStringLiteral("Grüße aus Köln: Äpfel, Öl und Übermaß"),
                              QStringLiteral("تقرير لجنة المالية السنوي للأعضاء"),
                              QStringLiteral("损坏文件的恢复报告与附录")};
const QStringList kAroundObjects = {QStringLiteral("Paragraph before the embedded objects"),
                                    QStringLiteral("Paragraph after the embedded objects")};
// The input name holds all three scripts too.
const QString kUnicodeName = QStringLiteral("Grüße تقرير 报告.docx");

const QByteArray kOdfNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\"";

QByteArray odfContent(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + kOdfNamespaces +
           "><office:body><office:text>" + body +
           "</office:text></office:body></office:document-content>";
}

QByteArray paragraph(const QString& text) {
    return "<text:p>" + text.toHtmlEscaped().toUtf8() + "</text:p>";
}

// An OpenDocument text whose body paragraphs frame an embedded text document.
QByteArray textWithEmbeddedDocument() {
    const QByteArray frame =
        "<text:p><draw:frame draw:name=\"Embedded\" text:anchor-type=\"as-char\" "
        "svg:width=\"6cm\" svg:height=\"2cm\"><draw:object xlink:href=\"./Object 1\" "
        "xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
        "</text:p>";
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
        "manifest:full-path=\"Object 1/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"Object 1/content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    return test::BuildZip(
        {{"mimetype", "application/vnd.oasis.opendocument.text", false},
         {"content.xml",
          odfContent(paragraph(kAroundObjects[0]) + frame + paragraph(kAroundObjects[1]))},
         {"Object 1/content.xml", odfContent(paragraph(QStringLiteral("Embedded text")))},
         {"META-INF/manifest.xml", manifest}});
}

// A workbook of one sheet, as small as a spreadsheet package can be.
QByteArray workbook() {
    const QByteArray relationships =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QByteArray officeRelationship =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return test::BuildZip(
        {{"[Content_Types].xml",
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
          "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
         {"_rels/.rels", relationships + "<Relationship Id=\"rId1\" Type=\"" + officeRelationship +
                             "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml",
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"" +
              officeRelationship.chopped(1) +
              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
              "</workbook>"},
         {"xl/_rels/workbook.xml.rels",
          relationships + "<Relationship Id=\"rId1\" Type=\"" + officeRelationship +
              "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData></worksheet>"}});
}

// An embedded object as Word writes one: its picture and its data, each by relationship.
QByteArray oleObject(const char* progId, const char* shape, const char* pictureId,
                     const char* dataId) {
    return QByteArray("<w:p><w:r><w:object w:dxaOrig=\"2880\" w:dyaOrig=\"1440\"><v:shape id=\"") +
           shape + "\" style=\"width:144pt;height:72pt\" o:ole=\"\"><v:imagedata r:id=\"" +
           pictureId + "\" o:title=\"\"/></v:shape><o:OLEObject Type=\"Embed\" ProgID=\"" + progId +
           "\" ShapeID=\"" + shape + "\" DrawAspect=\"Content\" ObjectID=\"_" + shape +
           "\" r:id=\"" + dataId + "\"/></w:object></w:r></w:p>";
}

// Adds to the office's package what the office suite does not write by itself: a workbook and a
// Word 97-2003 document embedded as objects, and a custom XML part with its properties.
void addEmbeddingsAndCustomXml(QMap<QString, QByteArray>& parts, const QByteArray& legacyDocument) {
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    parts["word/document.xml"].replace(
        "<w:sectPr", oleObject("Excel.Sheet.12", "sheet", "rId90", "rId91") +
                         oleObject("Word.Document.8", "legacy", "rId90", "rId92") + "<w:sectPr");
    parts["word/_rels/document.xml.rels"].replace(
        "</Relationships>",
        "<Relationship Id=\"rId90\" Type=\"" + type +
            "image\" Target=\"media/object.png\"/><Relationship Id=\"rId91\" Type=\"" + type +
            "package\" Target=\"embeddings/Microsoft_Excel_Worksheet.xlsx\"/>"
            "<Relationship Id=\"rId92\" Type=\"" +
            type +
            "oleObject\" Target=\"embeddings/Microsoft_Word_97_-_2003_Document.doc\"/>"
            "<Relationship Id=\"rId93\" Type=\"" +
            type + "customXml\" Target=\"../customXml/item1.xml\"/></Relationships>");
    parts["[Content_Types].xml"].replace(
        "</Types>",
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"xlsx\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\"/>"
        "<Default Extension=\"doc\" ContentType=\"application/msword\"/>"
        "<Override PartName=\"/customXml/itemProps1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\"/>"
        "</Types>");
    parts["word/media/object.png"] = test::PictureBytes("PNG", 96, 48, Qt::darkCyan);
    parts["word/embeddings/Microsoft_Excel_Worksheet.xlsx"] = workbook();
    parts["word/embeddings/Microsoft_Word_97_-_2003_Document.doc"] = legacyDocument;
    parts["customXml/item1.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<record xmlns=\"urn:mendora:test\"><owner>Finance</owner></record>";
    parts["customXml/itemProps1.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><ds:datastoreItem "
        "ds:itemID=\"{6C0A6C8E-1B2B-4C5D-9E7F-0A1B2C3D4E5F}\" "
        "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\">"
        "<ds:schemaRefs/></ds:datastoreItem>";
    parts["customXml/_rels/item1.xml.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" +
        type + "customXmlProps\" Target=\"itemProps1.xml\"/></Relationships>";
}

// The parts as a package without its central directory, content types first as Word writes them.
QByteArray cutPackage(const QMap<QString, QByteArray>& parts) {
    std::vector<test::ZipEntry> entries;
    const QString types = QStringLiteral("[Content_Types].xml");
    entries.push_back({types.toUtf8(), parts.value(types)});
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (it.key() != types)
            entries.push_back({it.key().toUtf8(), it.value()});
    }
    return test::BuildZip(entries, false);
}

// Arabic paragraphs of words in a fixed pseudo-random order, so that they compress as real text
// does rather than to nothing.
QStringList longArabicParagraphs(int count) {
    const QStringList words =
        QStringLiteral("لجنة التقرير السنوي المالية العامة الاجتماع الأعضاء القرار "
                       "المشروع التنمية الميزانية المراجعة الخطة الإدارة المدير "
                       "الموظفين الحسابات النتائج التوصيات المرفقات")
            .split(QLatin1Char(' '));
    QStringList paragraphs;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        // Words only: a digit would make the office split the paragraph into runs.
        QStringList chosen;
        for (int w = 0; w < 30; ++w) {
            state = state * 1103515245u + 12345u;
            chosen.append(words[(state >> 16) % words.size()]);
        }
        paragraphs.append(chosen.join(QLatin1Char(' ')));
    }
    return paragraphs;
}

constexpr int kLongParagraphs = 4000;

struct Input {
    QString name;
    QByteArray damaged;
    QStringList paragraphs; // body text the salvage must keep
    QMap<QString, QByteArray> parts;
};

// The three damaged packages, written once for all tests of the suite.
class PackageContentSalvage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::OfficeProgram().isEmpty())
            return;
        s_dir = std::make_unique<test::TempDir>();
        const QString dir = s_dir->path() + "/sources/";
        QDir().mkpath(dir);
        const QString profile = s_dir->path() + "/profile";
        test::SeedProfile(profile);
        // The legacy document goes inside the package that holds the objects.
        test::WriteFile(dir + "legacy.fodt",
                        test::FlatText(paragraph(QStringLiteral("Embedded legacy document"))));
        if (!test::ConvertWithOffice(profile, "doc", {dir + "legacy.fodt"}, dir))
            return;
        test::WriteFile(dir + "unicode.fodt", test::FlatTextDocument(kScripts, {}));
        test::WriteFile(dir + "objects.odt", textWithEmbeddedDocument());
        test::WriteFile(dir + "long.fodt",
                        test::FlatTextDocument(longArabicParagraphs(kLongParagraphs), {}));
        if (!test::ConvertWithOffice(profile, "docx",
                                     {dir + "unicode.fodt", dir + "objects.odt", dir + "long.fodt"},
                                     dir))
            return;

        auto partsOf = [&](const QString& name) {
            const QString folder = dir + name + "-parts";
            test::RunUnzip({"-qo", dir + name + ".docx", "-d", folder});
            return test::ReadTree(folder);
        };
        const auto unicode = partsOf("unicode");
        auto objects = partsOf("objects");
        const auto longText = partsOf("long");
        if (unicode.isEmpty() || objects.isEmpty() || longText.isEmpty())
            return;
        addEmbeddingsAndCustomXml(objects, test::ReadFile(dir + "legacy.doc"));
        s_inputs = {
            {kUnicodeName, cutPackage(unicode), kScripts, unicode},
            {QStringLiteral("objects.docx"), cutPackage(objects), kAroundObjects, objects},
            {QStringLiteral("long.docx"), cutPackage(longText),
             longArabicParagraphs(kLongParagraphs), longText},
        };
        s_longDocumentPart = longText.value("word/document.xml").size();
    }

    static void TearDownTestSuite() {
        s_inputs.clear();
        s_dir.reset();
    }

    void SetUp() override {
        if (test::OfficeProgram().isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        ASSERT_EQ(s_inputs.size(), 3) << "the office suite did not write the packages";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString& name) const { return m_dir.file(name); }

    // The text of each document, as the office reads it; "" for one it cannot open. The
    // documents are copied to plain names first, so that the office's own locale plays no part.
    QStringList textsOf(const QStringList& documents) {
        QDir().mkpath(path("check"));
        QStringList copies;
        for (int i = 0; i < documents.size(); ++i) {
            copies.append(path(QStringLiteral("check/%1.docx").arg(i)));
            QFile::copy(documents[i], copies.last());
        }
        test::ConvertWithOffice(path("profile"), "txt:Text (encoded):UTF8", copies, path("txt"));
        QStringList texts;
        for (int i = 0; i < documents.size(); ++i)
            texts.append(
                QString::fromUtf8(test::ReadFile(path(QStringLiteral("txt/%1.txt").arg(i)))));
        return texts;
    }

    static ::testing::AssertionResult holdsParagraphs(const QString& text,
                                                      const QStringList& paragraphs) {
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.trimmed().remove(QChar(0xFEFF));
        const QSet<QString> present(lines.begin(), lines.end());
        for (const QString& paragraph : paragraphs) {
            if (!present.contains(paragraph))
                return ::testing::AssertionFailure() << "missing: " << paragraph.toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline QList<Input> s_inputs;
    static inline qsizetype s_longDocumentPart = 0;
    test::TempDir m_dir;
};

TEST_F(PackageContentSalvage, ThroughTheDriverEveryInputGivesItsDocumentAndItsWords) {
#ifndef MENDORA_SALVAGE_DRIVER
    GTEST_SKIP() << "the salvage driver was not built";
#else
    EXPECT_GE(s_longDocumentPart, 2 * 1024 * 1024);
    QStringList inputs;
    QDir().mkpath(path("in"));
    for (const Input& input : s_inputs) {
        inputs.append(path("in/") + input.name);
        ASSERT_TRUE(test::WriteFile(inputs.last(), input.damaged));
    }
    // A locale without UTF-8, as in a bare service environment: the names outside ASCII must
    // still be read and written.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        if (name == "LANG" || name.startsWith("LC_"))
            env.remove(name);
    }
    env.insert("LC_ALL", "C");
    QDir().mkpath(path("tmp"));
    env.insert("TMPDIR", path("tmp"));
    // The driver ends its spare office when it exits; the spare saves a start per attempt.
    env.insert("MENDORA_OFFICE_SPARE", "1");
    QString error;
    const QStringList lines = test::RunSalvageDriver(path("out"), inputs, env, &error);
    ASSERT_EQ(lines.size(), inputs.size()) << qPrintable(error);

    QStringList documents;
    for (int i = 0; i < inputs.size(); ++i) {
        const QStringList fields = lines[i].split('\t');
        ASSERT_EQ(fields.size(), 3) << qPrintable(lines[i]);
        EXPECT_EQ(fields[0], inputs[i]);
        documents << fields[2] + s_inputs[i].name << fields[2] + s_inputs[i].name + "_TEXT.docx";
    }
    const QStringList texts = textsOf(documents);
    for (int i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(s_inputs[i].name.toStdString());
        EXPECT_TRUE(holdsParagraphs(texts[2 * i], s_inputs[i].paragraphs)) << "repaired document";
        EXPECT_TRUE(holdsParagraphs(texts[2 * i + 1], s_inputs[i].paragraphs)) << "text document";
    }
#endif
}

TEST_F(PackageContentSalvage, EveryAttemptGivesADocumentThatHoldsTheBody) {
    if (!IsWordInstalled())
        GTEST_SKIP() << "the office component is not available as Word.Application";
    test::ScopedTempRoot root;
    QStringList targets;
    // The package with the objects: its attempts take seconds, not the minutes that three loads
    // of the long document would.
    for (const Input& input : s_inputs.mid(1, 1)) {
        const QString name = QFileInfo(input.name).completeBaseName();
        const QString damaged = path(input.name);
        ASSERT_TRUE(test::WriteFile(damaged, input.damaged));
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        ASSERT_TRUE(engine.OpenInputFile(damaged));
        ASSERT_TRUE(engine.ScanPackage());
        const QString first = root.temp() + "temp12kol1.docx";
        const QString second = root.temp() + "temp12kol2.docx";
        engine.ZipFolderTree(root.workingFolder(), first);
        engine.WritePackageSkeleton(root.workingFolder());
        engine.ZipFolderTree(root.workingFolder(), second);
        // The first rebuilt package carries every part as the input held it, the embedded
        // objects and the custom XML part among them.
        // (unzip takes "[Content_Types].xml" for a pattern, so that one is left out.)
        for (auto it = input.parts.begin(); it != input.parts.end(); ++it)
            if (!it.key().startsWith(QLatin1Char('['))) {
                EXPECT_EQ(test::ReadPackageEntry(first, it.key()), it.value())
                    << qPrintable(it.key());
            }
        // Attempt A works on the input as it is; B and C on the two rebuilt packages.
        for (const auto& [attempt, source] :
             {std::pair{"A", damaged}, std::pair{"B", first}, std::pair{"C", second}}) {
            targets.append(path(name + "-" + attempt + ".docx"));
            EXPECT_TRUE(engine.RepairThroughWord(source, targets.last())) << attempt;
        }
        QFile::remove(first);
        QFile::remove(second);
    }
    const QStringList texts = textsOf(targets);
    for (int i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].toStdString());
        EXPECT_TRUE(holdsParagraphs(texts[i], s_inputs[1].paragraphs));
    }
}

} // namespace
} // namespace mendora
