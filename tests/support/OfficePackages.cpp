/*
 * Builds the parts of Office Open XML packages (a Word document and a workbook) as ZipEntry lists
 * for BuildZip, and damages such packages for tests of broken input. WordDocumentXml makes the
 * main document part. WordDocumentEntries surrounds that part with the content types,
 * relationships, settings, styles and document properties, and WorkbookEntries does the same for a
 * one-sheet workbook. StoredBlocks wraps bytes in uncompressed DEFLATE blocks. WithDataZeroed and
 * PictureHeaderLost keep an entry's recorded size and CRC while destroying its bytes or its local
 * header.
 */
#include "tests/support/OfficePackages.h"

#include <algorithm>

namespace mendora::test {

namespace {

// A stored DEFLATE block holds its length in 16 bits, so 65535 bytes is the most one block can
// carry.
constexpr qsizetype kMaxStoredBlock = 65535;

// Every XML part starts with this declaration and a CRLF.
const QByteArray kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                            "\r\n";

// The extended properties part, with the application name inserted unescaped.
QByteArray properties(const QByteArray& application) {
    return kXmlHead +
           R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
           R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
           R"(<Template>Normal.dotm</Template><TotalTime>3</TotalTime><Pages>1</Pages>)"
           "<Application>" +
           application + R"(</Application><DocSecurity>0</DocSecurity></Properties>)";
}

// The core properties part, with the title as dc:title inserted unescaped; creator and creation
// time are fixed.
QByteArray coreProperties(const QByteArray& title) {
    return kXmlHead +
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
           R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
           R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>)" +
           title +
           R"(</dc:title><dc:creator>Anna Berg</dc:creator>)"
           R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-03-05T09:12:00Z</dcterms:created>)"
           R"(</cp:coreProperties>)";
}

// In the package relationships, rId1 names the main part, so a reader finds word/document.xml or
// xl/workbook.xml through it; rId2 and rId3 point at the two property parts.
QByteArray rootRelationships(const QByteArray& officeDocument) {
    return kXmlHead +
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
           R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
           officeDocument + R"("/></Relationships>)";
}

} // namespace

// Emits stored DEFLATE blocks: a header byte, then LEN and its one's complement NLEN (each
// little-endian), then the bytes. For example, 70000 bytes give a block of 65535 with header 0 and
// a last block of 4465 with header 1.
QByteArray StoredBlocks(const QByteArray& content) {
    QByteArray out;
    qsizetype at = 0;
    // A do-while, so that empty content still yields one final block of length 0, which ends the
    // stream.
    do {
        // After the min the length is always between 0 and 65535, so the cast to 16 bits loses
        // nothing.
        const auto n = static_cast<std::uint16_t>(std::min(kMaxStoredBlock, content.size() - at));
        const auto complement = static_cast<std::uint16_t>(~n);
        // Bit 0 is BFINAL, set only on the block that reaches the end of content; bits 1-2 stay 0,
        // the stored type.
        out.append(static_cast<char>(at + n == content.size() ? 1 : 0));
        out.append(static_cast<char>(n & 0xFF));
        out.append(static_cast<char>(n >> 8));
        out.append(static_cast<char>(complement & 0xFF));
        out.append(static_cast<char>(complement >> 8));
        out.append(content.mid(at, n));
        at += n;
    } while (at < content.size());
    return out;
}

// Paragraph bytes go into w:t unescaped, so callers pass text that is already escaped, or
// deliberate markup. An empty list gives a body holding only the section properties.
QByteArray WordDocumentXml(const QList<QByteArray>& paragraphs) {
    QByteArray xml =
        kXmlHead +
        R"(<w:document xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" )"
        R"(xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" )"
        R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
        R"(xmlns:aink="http://schemas.microsoft.com/office/drawing/2016/ink" )"
        R"(xmlns:am3d="http://schemas.microsoft.com/office/drawing/2017/model3d" )"
        R"(xmlns:o="urn:schemas-microsoft-com:office:office" )"
        R"(xmlns:oel="http://schemas.microsoft.com/office/2019/extlst" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
        R"(xmlns:v="urn:schemas-microsoft-com:vml" )"
        R"(xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:w10="urn:schemas-microsoft-com:office:word" )"
        R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" )"
        R"(xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml" )"
        R"(xmlns:w16cex="http://schemas.microsoft.com/office/word/2018/wordml/cex" )"
        R"(xmlns:w16cid="http://schemas.microsoft.com/office/word/2016/wordml/cid" )"
        R"(xmlns:w16="http://schemas.microsoft.com/office/word/2018/wordml" )"
        R"(xmlns:w16sdtdh="http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash" )"
        R"(xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex" )"
        R"(xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup" )"
        R"(xmlns:wpi="http://schemas.microsoft.com/office/word/2010/wordprocessingInk" )"
        R"(xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml" )"
        R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
        R"(mc:Ignorable="w14 w15 w16se w16cid w16 w16cex w16sdtdh wp14"><w:body>)";
    // Each paragraph gets its own revision id as 8 uppercase hex digits: the first is "0000A1B2",
    // the next "0000A1B3".
    int rsid = 0x00A1B2;
    for (const QByteArray& text : paragraphs) {
        const QByteArray id = QByteArray::number(rsid++, 16).toUpper().rightJustified(8, '0');
        xml += R"(<w:p w:rsidR=")" + id + R"(" w:rsidRDefault=")" + id +
               R"("><w:pPr><w:spacing w:after="160"/></w:pPr><w:r><w:rPr><w:lang w:val="en-GB"/>)"
               R"(</w:rPr><w:t xml:space="preserve">)" +
               text + "</w:t></w:r></w:p>";
    }
    // The section properties close the body after the last paragraph.
    return xml +
           R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1417" )"
           R"(w:right="1417" w:bottom="1134" w:left="1417"/></w:sectPr></w:body></w:document>)";
}

// Builds the full part list around documentXml. The middle entries sit, in their own order,
// between the document relationships and the settings, so a test controls where extra parts such
// as media lie in the archive.
std::vector<ZipEntry> WordDocumentEntries(const QByteArray& documentXml,
                                          const std::vector<ZipEntry>& middle,
                                          const QByteArray& title) {
    const QByteArray types =
        kXmlHead +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="png" ContentType="image/png"/>)"
        R"(<Default Extension="docx" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document"/>)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
        R"(</Types>)";
    // The document relationships always name styles.xml and media/image1.png, whether or not
    // middle supplies the picture.
    const QByteArray documentRelationships =
        kXmlHead +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
        R"(</Relationships>)";
    const QByteArray settings =
        kXmlHead +
        R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:zoom w:percent="100"/><w:defaultTabStop w:val="708"/><w:rsids>)"
        R"(<w:rsidRoot w:val="00A1B2C3"/></w:rsids></w:settings>)";
    const QByteArray styles =
        kXmlHead +
        R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/>)"
        R"(<w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults><w:style w:type="paragraph" )"
        R"(w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
        R"(</w:styles>)";
    // The content types part comes first in the archive, followed by the root relationships and
    // the main part.
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rootRelationships("word/document.xml")},
        {"word/document.xml", documentXml},
        {"word/_rels/document.xml.rels", documentRelationships},
    };
    entries.insert(entries.end(), middle.begin(), middle.end());
    entries.push_back({"word/settings.xml", settings});
    entries.push_back({"word/styles.xml", styles});
    entries.push_back({"docProps/core.xml", coreProperties(title)});
    entries.push_back({"docProps/app.xml", properties("Microsoft Office Word")});
    return entries;
}

// Puts one inline-string cell per row in column A, so {"a", "b"} gives A1 = a and A2 = b; cell
// bytes go in unescaped.
std::vector<ZipEntry> WorkbookEntries(const QList<QByteArray>& cells) {
    const QByteArray types =
        kXmlHead +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(</Types>)";
    const QByteArray workbook =
        kXmlHead +
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    QByteArray sheet =
        kXmlHead +
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    int row = 1;
    for (const QByteArray& cell : cells) {
        const QByteArray r = QByteArray::number(row++);
        sheet += R"(<row r=")" + r + R"("><c r="A)" + r + R"(" t="inlineStr"><is><t>)" + cell +
                 "</t></is></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    return {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rootRelationships("xl/workbook.xml")},
        {"xl/workbook.xml", workbook},
        {"xl/worksheets/sheet1.xml", sheet},
        {"docProps/core.xml", coreProperties("Budget")},
        {"docProps/app.xml", properties("Microsoft Excel")},
    };
}

// Takes the entries by value and returns them with every data payload turned into zero bytes of
// the same length.
std::vector<ZipEntry> WithDataZeroed(std::vector<ZipEntry> entries) {
    for (ZipEntry& e : entries) {
        // An entry with no prepared data first gets its stored bytes, CRC and size from content,
        // so its headers still describe the real content while its bytes no longer match it. Data
        // set beforehand keeps the crc and size it came with.
        if (e.data.isNull()) {
            e.data = e.deflated ? RawDeflate(e.content) : e.content;
            e.crc = Crc32(e.content);
            e.size = static_cast<std::uint32_t>(e.content.size());
        }
        // Zeroing keeps the length, so every offset in the archive stays where it was.
        e.data.fill('\0');
    }
    return entries;
}

// Packs an empty Word document with the picture stored uncompressed as word/media/image1.png, then
// breaks that entry's local header.
QByteArray PictureHeaderLost(const QByteArray& picture, bool zeroed, bool withCentralDirectory) {
    QByteArray package = BuildZip(
        WordDocumentEntries(WordDocumentXml({}), {{"word/media/image1.png", picture, false}}),
        withCentralDirectory);
    // A local file header is 30 fixed bytes directly followed by the file name, so the header
    // starts 30 bytes before the name; the first occurrence of the name is taken as the picture's
    // own.
    const qsizetype header = package.indexOf("word/media/image1.png") - 30;
    // When zeroed is set, all 30 fixed bytes are wiped, signature included. Otherwise one bit of
    // the signature's third byte flips, so the signature no longer matches while sizes and name
    // length stay intact.
    if (zeroed)
        package.replace(header, 30, QByteArray(30, '\0'));
    else
        package[header + 2] = static_cast<char>(package[header + 2] ^ 0x40);
    return package;
}

} // namespace mendora::test
