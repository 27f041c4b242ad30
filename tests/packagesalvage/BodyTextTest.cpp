#include "packagesalvage/CDocxRepairEngine.h"
#include "packagesalvage/CXmlTextScanner.h"
#include "platform/RecordingControls.h"
#include "tests/support/ZipFixture.h"

#include <QFile>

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
        {"text after the last tag", "<a>text</a>tail", "\r\ntext", 1},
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
