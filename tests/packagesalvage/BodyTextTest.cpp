#include "packagesalvage/CDocxRepairEngine.h"
#include "packagesalvage/CXmlTextScanner.h"
#include "platform/RecordingControls.h"
#include "tests/support/ZipFixture.h"

#include <QFile>

#include <vector>

#include <gtest/gtest.h>

namespace mendora {
namespace {

struct BodyCase {
    const char* name;
    QByteArray part;
    QByteArray text;
    int steps;
};

QByteArray zeros(int count) {
    return QByteArray(count, '\0');
}

QByteArray zeroRun(int length) {
    QByteArray run(length, 'z');
    run[0] = '\0';
    return run;
}

TEST(ExtractDocumentText, CopiesEveryRunBetweenTags) {
    const BodyCase cases[] = {
        {"two paragraphs", "<w:p><w:t>one</w:t></w:p><w:p><w:t>two</w:t></w:p>", "\r\none\r\ntwo",
         7},
        {"spaces", "<a>   </a>", "\r\n   ", 1},
        {"entity kept", "<t>a &amp; b</t>", "\r\na &amp; b", 1},
        {"gt in attribute", R"(<a x="1>2">t</a>)", "\r\n2\">t", 1},
        // A part that ends without a "<" after its last run was cut inside its text.
        {"text after the last tag", "<a>text</a>tail", "\r\ntext\r\ntail", 2},
        {"part cut inside text", "<w:p><w:t>first</w:t></w:p><w:p><w:t>Give examples of a",
         "\r\nfirst\r\nGive examples of a", 6},
        {"the cut run is the only text", "<w:body><w:p><w:t>only words", "\r\nonly words", 3},
        {"cut after damage", "<w:t>a</w:t>" + zeros(2) + "tail words", "\r\na\r\ntail words", 3},
        {"part cut inside a tag", "<w:p><w:t>first</w:t></w:p><w:p w:rsidR=\"00", "\r\nfirst", 4},
        {"part cut inside a damaged tag",
         "<w:t>first</w:t><w:pgMar w:top=\"14" + zeros(1) + "17\" w:right=\"14", "\r\nfirst", 2},
        {"blanks after the last tag", "<a>text</a>\r\n \t", "\r\ntext", 1},
        {"first byte gt", ">abc<d>e</d>", "", 0},
        {"LF in a run", "<a>x\ny</a>", "\r\nx\r\ny", 1},
        {"no tags", "plain", "", 0},
        {"empty pairs step too", "<a><b>x</b></a>", "\r\nx", 3},
        // A zero byte is never copied: it ends a run and the next begins after it.
        {"short run starting with zero", "<a>" + zeroRun(100) + "</a>",
         "\r\n" + QByteArray(99, 'z'), 2},
        {"long run starting with zero", "<a>" + zeroRun(65536) + "</a>",
         "\r\n" + QByteArray(65535, 'z'), 2},
        // Past damage the decoder gives zeros for what it could not restore, most of the
        // markup's "<" and ">" among them.
        // What the zeros leave of a tag up to its ">" is markup, not text.
        {"markup lost to zeros",
         "<w:p><w:t>before</w:t>" + zeros(4) + "after" + zeros(3) + ":t>\x01\x1f<w:t>again</w:t>",
         "\r\nbefore\r\nafter\r\nagain", 7},
        // Without a ">" before the next "<", what follows the stretch may be a word: it is kept.
        {"word after zeros inside a run", "<w:t>Foxtrot" + zeros(1) + "Golf</w:t>",
         "\r\nFoxtrot\r\nGolf", 2},
        // Words before a ">" whose tag lost its "<" to other bytes: a tag's remainder holds no
        // blank outside its attributes' quotes, so these are kept.
        {"words before a tag that lost its opener",
         "<a>x</a>" + zeros(2) + "quebec lima uniform w:t><a>y</a>",
         "\r\nx\r\nquebec lima uniform w:t>\r\ny", 4},
        {"quoted words before a tag that lost its opener",
         "<a>x</a>" + zeros(1) + "He said \"no\" w:t><a>y</a>", "\r\nx\r\nHe said \"no\" w:t>\r\ny",
         4},
        // Control bytes in place of a tag's ">" and of the next "<" leave a word between them.
        {"word between a damaged start and end tag",
         "<w:t" + zeros(1) + "word" + zeros(1) + "/w:t>", "\r\nword", 1},
        {"no tag left after the damage",
         "<a>x</a>" + zeros(2) + "words" + zeros(3) + "more" + zeros(1), "\r\nx\r\nwords\r\nmore",
         4},
        {"tab CR LF stay in the text", "<a>x\ty\rz</a>", "\r\nx\ty\rz", 1},
        // A UTF-16 part holds a zero byte in every character: they stay in the runs.
        {"UTF-16", QByteArray("<\0a\0>\0h\0i\0<\0/\0a\0>\0", 18), "", 1},
        {"run across windows", "<a>" + QByteArray(70000, 'q') + "</a><b>r</b>",
         "\r\n" + QByteArray(70000, 'q') + "\r\nr", 3},
    };
    for (const BodyCase& c : cases) {
        test::ScopedTempRoot root;
        const QString doc = root.root() + "/document.xml";
        test::WriteFile(doc, c.part);
        platform::RecordingProgressBar bar;
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        engine.m_progress = &bar;
        const QString textPath = engine.ExtractDocumentText(doc);
        EXPECT_EQ(textPath, root.temp() + "Qx0121test.txt") << c.name;
        EXPECT_EQ(test::ReadFile(textPath), c.text) << c.name;
        EXPECT_EQ(static_cast<int>(bar.calls().size()), c.steps) << c.name;
    }
}

// A document part in the shape Word writes it: long start tags, attribute values that hold
// blanks, a shape's formula, page margins.
const QByteArray kWordPart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(mc:Ignorable="w14 w15 w16se w16cid w16 w16cex w16sdtdh wp14"><w:body>)"
    R"(<w:p w:rsidR="00AB12CD" w:rsidRDefault="00EF3456"><w:r><w:rPr>)"
    R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi='Times New Roman'/></w:rPr>)"
    R"(<w:t>Alpha bravo</w:t></w:r></w:p><w:p><w:r><w:pict><v:shape id="s1" adj="10800">)"
    R"(<v:formulas><v:f eqn="sum 0 0 @1"/><v:f eqn="prod @0 1 2"/></v:formulas></v:shape>)"
    R"(</w:pict><w:t xml:space="preserve">Charlie "delta" </w:t></w:r></w:p><w:sectPr>)"
    R"(<w:pgMar w:top="1417" w:right="1417" w:bottom="1134" w:left="1417" w:header="708" )"
    R"(w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>)";

QString ExtractFrom(const test::ScopedTempRoot& root, const QByteArray& part) {
    const QString doc = root.root() + "/document.xml";
    test::WriteFile(doc, part);
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    return engine.ExtractDocumentText(doc);
}

// Control bytes inside tags, alone or several in one tag, in values that hold blanks: what is
// left of the tags puts nothing into the text, and the text comes out as from the whole part.
TEST(ExtractDocumentText, ControlBytesInsideTagsLeaveTheTextAsWithoutThem) {
    enum class Kind { Insert, Overwrite };
    struct Damage {
        const char* near;
        int offset;
        QByteArray bytes;
        Kind kind = Kind::Insert;
    };
    const QByteArray nul(1, '\0');
    const struct {
        const char* name;
        std::vector<Damage> damage;
    } cases[] = {
        {"NUL in a list of names", {{"w16cid w16 ", 3, nul}}},
        {"NUL over a blank in a list of names", {{" w16cex", 0, nul, Kind::Overwrite}}},
        {"NUL in a font name", {{"New Roman\" w:hAnsi", 4, nul}}},
        {"NUL in a font name in single quotes", {{"New Roman'/>", 4, nul}}},
        {"NUL in a formula", {{"sum 0 0 @1", 1, nul}}},
        {"two control bytes in a formula", {{"prod @0 1 2", 2, nul}, {"1 2\"/>", 1, "\x1f"}}},
        {"NUL in a long start tag's namespace", {{"markup-compatibility", 6, nul}}},
        {"NUL in the declaration", {{"UTF-8", 2, nul}}},
        {"two NULs in one tag", {{"1417\" w:right", 2, nul}, {"1417\" w:bottom", 3, nul}}},
        {"two NULs in one value", {{"1134", 1, nul}, {"34\" w:left", 0, nul}}},
        {"several stretches in one tag",
         {{"1417\" w:right", 1, nul},
          {" w:right", 0, "\x01", Kind::Overwrite},
          {"1134", 2, QByteArray(3, '\0')},
          {"708\" w:footer", 1, "\x02\x03"},
          {"\"0\"/>", 1, nul, Kind::Overwrite}}},
        {"two-byte stretch in a value", {{"New Roman\" w:hAnsi", 3, QByteArray(2, '\0')}}},
        {"zeros over a value's end", {{"Roman'/>", 5, QByteArray(2, '\0'), Kind::Overwrite}}},
        {"zeros over the end before text", {{"preserve\">", 8, zeros(2), Kind::Overwrite}}},
        {"NULs in values before text", {{"preserve", 3, nul}, {"serve\">", 2, nul}}},
        {"NUL in a name", {{"w:rsidRDefault", 4, nul}}},
        {"NULs in two neighbouring tags", {{"00AB12CD", 2, nul}, {"Times New", 2, nul}}},
    };
    const QByteArray whole = "\r\nAlpha bravo\r\nCharlie \"delta\" ";
    {
        test::ScopedTempRoot root;
        ASSERT_EQ(test::ReadFile(ExtractFrom(root, kWordPart)), whole);
    }
    for (const auto& c : cases) {
        QByteArray part = kWordPart;
        for (const Damage& d : c.damage) {
            const qsizetype at = part.indexOf(d.near);
            ASSERT_GE(at, 0) << c.name << ": " << d.near;
            if (d.kind == Kind::Insert)
                part.insert(at + d.offset, d.bytes);
            else
                part.replace(at + d.offset, d.bytes.size(), d.bytes);
        }
        test::ScopedTempRoot root;
        EXPECT_EQ(test::ReadFile(ExtractFrom(root, part)), whole) << c.name;
    }
}

// A paragraph with a hyperlink and a run whose value holds blanks, as Word writes them.
const QByteArray kLinkPart =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)"
    R"(<w:p w:rsidR="00C41F2A" w:rsidRDefault="00C41F2A"><w:r><w:t>Before the link</w:t></w:r>)"
    R"(<w:hyperlink r:id="rId4" w:history="1"><w:r w:rsidRPr="007B1D3E"><w:rPr>)"
    R"(<w:rStyle w:val="Hyperlink"/><w:rFonts w:ascii="Times New Roman" w:cs="Times New Roman"/>)"
    R"(</w:rPr><w:t>echo foxtrot</w:t></w:r></w:hyperlink><w:r><w:t xml:space="preserve"> )"
    R"(golf hotel</w:t></w:r></w:p><w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)"
    R"(</w:body></w:document>)";
const QByteArray kLinkText = "\r\nBefore the link\r\necho foxtrot\r\n golf hotel";

// Several stretches of control bytes in one tag: what is left of the tag between and after them
// puts nothing into the text, and every word stays.
TEST(ExtractDocumentText, SeveralStretchesInOneTagLeaveNoMarkup) {
    const QByteArray nul(1, '\0');
    const struct {
        const char* name;
        QByteArray tag;
        QByteArray damaged;
    } cases[] = {
        {"over a name's byte, a quote and a name's byte",
         R"(<w:hyperlink r:id="rId4" w:history="1">)",
         "<w:hyp" + nul + "rlink r:id=" + nul + "rId4\" " + nul + ":history=\"1\">"},
        {"inserted after a name, an attribute and a value",
         R"(<w:hyperlink r:id="rId4" w:history="1">)",
         "<w:hyper" + nul + "link r:id" + nul + "=\"rId4\"" + nul + " w:history=\"1\">"},
        {"a name cut in three", R"(<w:hyperlink r:id="rId4" w:history="1">)",
         "<w:hy" + nul + "perl" + nul + "ink r:id=\"rId4\" w:history=\"1\">"},
        {"longer stretches between attributes", R"(<w:r w:rsidRPr="007B1D3E">)",
         "<w:r" + QByteArray(3, '\x01') + "rsidRPr=" + QByteArray(2, '\0') + "007B1D3E\">"},
        {"in a value that holds blanks and after it",
         R"(<w:rFonts w:ascii="Times New Roman" w:cs="Times New Roman"/>)",
         "<w:rFonts w:ascii=\"Times" + nul + "New Roman\" w:cs" + nul + "\"Times New" + nul +
             "Roman\"/>"},
        {"before the end of an empty tag", R"(<w:rStyle w:val="Hyperlink"/>)",
         "<w:rSt" + nul + "le w:val=" + nul + "Hyperlink" + nul + "/>"},
        {"each attribute's quote", R"(<w:pgSz w:w="11906" w:h="16838"/>)",
         "<w:pgSz w:w=" + nul + "11906" + nul + " w:h=" + nul + "16838" + nul + "/>"},
    };
    {
        test::ScopedTempRoot root;
        ASSERT_EQ(test::ReadFile(ExtractFrom(root, kLinkPart)), kLinkText);
    }
    for (const auto& c : cases) {
        QByteArray part = kLinkPart;
        const qsizetype at = part.indexOf(c.tag);
        ASSERT_GE(at, 0) << c.name;
        part.replace(at, c.tag.size(), c.damaged);
        test::ScopedTempRoot root;
        EXPECT_EQ(test::ReadFile(ExtractFrom(root, part)), kLinkText) << c.name;
    }
}

// Random stretches of one or two control bytes, two to four in one start tag with attributes,
// inserted or written over the tag's bytes between its "<" and ">": the text is always that of
// the whole part, no markup in it and no word lost. The seed is fixed, so a failure names its
// case.
TEST(ExtractDocumentText, RandomStretchesInOneTagLeaveTheTextWhole) {
    std::vector<std::pair<qsizetype, qsizetype>> tags; // "<" and ">" of each tag
    for (qsizetype open = kLinkPart.indexOf('<'); open >= 0;
         open = kLinkPart.indexOf('<', open + 1)) {
        const qsizetype close = kLinkPart.indexOf('>', open);
        if (kLinkPart.mid(open, close - open).contains('='))
            tags.emplace_back(open, close);
    }
    std::uint32_t seed = 20261215;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    test::ScopedTempRoot root;
    int damagedTags = 0;
    for (int round = 0; round < 600; ++round) {
        const auto [open, close] = tags[next(static_cast<std::uint32_t>(tags.size()))];
        QByteArray tag = kLinkPart.mid(open, close - open + 1);
        const int stretches = 2 + static_cast<int>(next(3));
        for (int k = 0; k < stretches; ++k) {
            // Between the "<" and the ">", which stay.
            const qsizetype inner = tag.size() - 2;
            const qsizetype at = 1 + next(static_cast<std::uint32_t>(inner));
            const int length = 1 + static_cast<int>(next(2));
            QByteArray bytes;
            for (int i = 0; i < length; ++i) {
                const auto b = static_cast<char>(next(32));
                bytes.append(b == '\t' || b == '\n' || b == '\r' ? '\0' : b);
            }
            if (next(2) == 0)
                tag.insert(at, bytes);
            else
                tag.replace(at, std::min<qsizetype>(length, tag.size() - 1 - at), bytes);
        }
        QByteArray part = kLinkPart;
        part.replace(open, close - open + 1, tag);
        ++damagedTags;
        EXPECT_EQ(test::ReadFile(ExtractFrom(root, part)), kLinkText)
            << "round " << round << ": " << tag.toPercentEncoding("<>=\"/: ").constData();
    }
    EXPECT_EQ(damagedTags, 600);
}

TEST(ExtractDocumentText, MissingPartGivesNoPathAndAnEmptyTextFile) {
    test::ScopedTempRoot root;
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    EXPECT_EQ(engine.ExtractDocumentText(root.root() + "/missing.xml"), QString());
    EXPECT_TRUE(QFile::exists(root.temp() + "Qx0121test.txt"));
    EXPECT_EQ(test::ReadFile(root.temp() + "Qx0121test.txt"), QByteArray());
}

TEST(CXmlTextScanner, FindByteNeverPassesTheEnd) {
    test::TempDir dir;
    QByteArray bytes(3 * 65536 + 5, 'x');
    bytes[10] = '<';
    bytes[2 * 65536 + 3] = '<';
    test::WriteFile(dir.file("f"), bytes);
    platform::ExclusiveFile file;
    ASSERT_TRUE(file.open(dir.file("f"), platform::ExclusiveFile::Mode::Read));
    CXmlTextScanner scanner(&file, nullptr);
    EXPECT_EQ(scanner.FindByte('<', 0), 10);
    EXPECT_EQ(scanner.FindByte('<', 11), 2 * 65536 + 3);
    EXPECT_EQ(scanner.FindByte('<', 5), 10);
    EXPECT_EQ(scanner.FindByte('<', 2 * 65536 + 4), -1);
    EXPECT_EQ(scanner.FindByte('x', bytes.size()), -1);
    EXPECT_EQ(scanner.FindByte('x', bytes.size() - 1), bytes.size() - 1);
    EXPECT_EQ(scanner.FindByte('>', 0), -1);
}

// A part may inflate to 4 GiB: offsets past 2 GiB are searched and copied where they lie. The
// file is sparse, so only the bytes looked at are read.
TEST(CXmlTextScanner, OffsetsPastTwoGiB) {
    test::TempDir dir;
    constexpr std::int64_t kFar = (std::int64_t(1) << 31) + 40;
    {
        QFile f(dir.file("far"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (!f.seek(kFar) || f.write("<a>word</a>") != 11)
            GTEST_SKIP() << "no room for a sparse file past 2 GiB";
    }
    platform::ExclusiveFile file;
    ASSERT_TRUE(file.open(dir.file("far"), platform::ExclusiveFile::Mode::Read));
    platform::TextModeFile text;
    ASSERT_TRUE(text.create(dir.file("text")));
    CXmlTextScanner search(&file, nullptr);
    CXmlTextScanner copy(&file, &text);
    EXPECT_EQ(search.FindByte('>', kFar - 8), kFar + 2);
    EXPECT_EQ(search.FindRunEnd(kFar + 3), kFar + 7);
    copy.CopyRange(kFar + 3, 4);
    ASSERT_TRUE(text.close());
    EXPECT_EQ(test::ReadFile(dir.file("text")), QByteArray("\r\nword"));
}

} // namespace
} // namespace mendora
