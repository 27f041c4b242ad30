/*
 * Tests the file helpers: creating nested paths, removing folder trees, listing a folder's files,
 * sorting carved names by their numbers, splitting a path into name and extension, telling whether
 * a text file holds more than blanks, and making GUID strings. Each test works inside its own
 * TempDir, and the tests check results on the disk rather than only return values. The test that
 * passes bare names to CPathCreator first makes the TempDir the working directory, so anything it
 * created would show up there, and then restores the old one.
 */
#include "docsalvage/FileUtils.h"
#include "docsalvage/CPathCreator.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

namespace mendora {
namespace {

TEST(CreatePath, CreatesEveryLevelOfANestedPath) {
    test::TempDir tmp;
    // The trailing separator makes a.doc a folder level of its own, so three levels under out are
    // expected.
    const QString target = tmp.file(QStringLiteral("out/Rec/a.doc/"));
    EXPECT_TRUE(CPathCreator().CreatePath(target));
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Existing levels are no error, and a second call changes nothing.
    EXPECT_TRUE(CPathCreator().CreatePath(target));
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST(CreatePath, LastPieceWithoutSeparatorIsCreatedToo) {
    test::TempDir tmp;
    // The doubled separator and the last piece, which has no separator after it, still yield the
    // folder x/y.
    EXPECT_TRUE(CPathCreator().CreatePath(tmp.file(QStringLiteral("x//y"))));
    EXPECT_TRUE(QFileInfo(tmp.file(QStringLiteral("x/y"))).isDir());
}

TEST(CreatePath, PathWithoutSeparatorCreatesNothing) {
    test::TempDir tmp;
    const QString old = QDir::currentPath();
    // Bare names resolve against the working directory, so switching to the TempDir lets the
    // isEmpty check below catch any stray folder.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_FALSE(CPathCreator().CreatePath(QStringLiteral("plain")));
    EXPECT_FALSE(CPathCreator().CreatePath(QString()));
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
    QDir::setCurrent(old);
}

TEST(RemoveFolderTree, RemovesReadOnlyFilesAndNestedFoldersButNotWhatLinksPointAt) {
    test::TempDir tmp;
    const QString tree = tmp.file(QStringLiteral("tree"));
    const QString outside = tmp.file(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/nested/deeper")));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(test::WriteFile(outside + QStringLiteral("/keep.txt"), "keep"));
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("/ro.txt"), "ro"));
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("/nested/deeper/f.txt"), "f"));
    // The file is read-only, and nested gets no write permission (0555), yet the whole tree must
    // still go, including deeper/f.txt inside nested.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/ro.txt")).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/nested")).constData(), 0555), 0);
    // The link points outside the tree; keep.txt surviving shows the link itself is removed rather
    // than followed.
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/link")));

    EXPECT_TRUE(RemoveFolderTree(tree + QLatin1Char('/')));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(test::ReadFile(outside + QStringLiteral("/keep.txt")), "keep");
}

TEST(RemoveFolderTree, MissingFolderIsNoError) {
    test::TempDir tmp;
    // Neither a missing folder nor an empty path counts as a failure.
    EXPECT_TRUE(RemoveFolderTree(tmp.file(QStringLiteral("missing"))));
    EXPECT_TRUE(RemoveFolderTree(QString()));
}

TEST(ListFilesInFolder, AppendsExactlyTheFilesDirectlyInTheFolder) {
    test::TempDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("sub"))));
    ASSERT_TRUE(test::WriteFile(tmp.file(QStringLiteral("a.txt")), "a"));
    ASSERT_TRUE(test::WriteFile(tmp.file(QStringLiteral("b.doc")), "b"));
    ASSERT_TRUE(test::WriteFile(tmp.file(QStringLiteral("sub/c.txt")), "c"));

    // With or without a trailing separator, the same full paths must come back.
    for (const QString& folder : {tmp.path(), tmp.path() + QLatin1Char('/')}) {
        // The list already holds an entry, which stays first, showing the call appends rather than
        // replaces.
        QStringList files{QStringLiteral("already")};
        ListFilesInFolder(folder, files);
        ASSERT_EQ(files.size(), 3);
        EXPECT_EQ(files.first(), QStringLiteral("already"));
        // The listing order is not part of the contract, so only the appended entries are sorted
        // and compared; sub/c.txt must not appear.
        QStringList added = files.mid(1);
        added.sort();
        EXPECT_EQ(added, QStringList({tmp.file(QStringLiteral("a.txt")),
                                      tmp.file(QStringLiteral("b.doc"))}));
    }
    QStringList none;
    ListFilesInFolder(tmp.file(QStringLiteral("missing")), none);
    EXPECT_TRUE(none.isEmpty());
}

// Runs of digits count as numbers, so carved pictures keep the order they were carved in.
TEST(SortByFileNumber, OrdersByTheNumbersInTheNames) {
    // Example: Image10 sorts after Image2 because 10 > 2 as a number. In /b9/image2.png against
    // /a10/image1.png, only image1 < image2 counts. 010 sorts after 9 because it is read as 10.
    const struct {
        const char* name;
        QStringList files;
        QStringList sorted;
    } cases[] = {
        {"carved pictures",
         {"/o/pictures/Image10.Png", "/o/pictures/Image2.bmp", "/o/pictures/Image1.Jpg",
          "/o/pictures/Image0.Gif"},
         {"/o/pictures/Image0.Gif", "/o/pictures/Image1.Jpg", "/o/pictures/Image2.bmp",
          "/o/pictures/Image10.Png"}},
        {"by the file name, not the folder",
         {"/b9/image2.png", "/a10/image1.png"},
         {"/a10/image1.png", "/b9/image2.png"}},
        {"numbers past what a machine word holds",
         {"/m/image100000000000000000001.png", "/m/image99999999999999999999.png"},
         {"/m/image99999999999999999999.png", "/m/image100000000000000000001.png"}},
        {"leading zeros",
         {"/m/image010.png", "/m/image9.png"},
         {"/m/image9.png", "/m/image010.png"}},
        {"names without numbers", {"/m/b.png", "/m/a.png"}, {"/m/a.png", "/m/b.png"}},
    };
    for (const auto& c : cases) {
        QStringList files = c.files;
        SortByFileNumber(files);
        EXPECT_EQ(files, c.sorted) << c.name;
    }
}

struct PathCase {
    const char* path;
    const char* fileName;
    const char* extension;
};

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitsAsExpected) {
    const QString path = QString::fromUtf8(GetParam().path);
    EXPECT_EQ(FileNameOfPath(path), QString::fromUtf8(GetParam().fileName));
    EXPECT_EQ(ExtensionOfPath(path), QString::fromUtf8(GetParam().extension));
}

// As the cases show, ExtensionOfPath takes everything from the last dot to the end, even across a
// folder, and returns the whole path when there is no dot; FileNameOfPath is empty for a path
// ending in a separator.
INSTANTIATE_TEST_SUITE_P(Cases, PathParts,
                         ::testing::Values(PathCase{"/in/a.doc", "a.doc", ".doc"},
                                           PathCase{"a.doc", "a.doc", ".doc"},
                                           PathCase{"/in/", "", "/in/"},
                                           PathCase{"/in/a.b.docx", "a.b.docx", ".docx"},
                                           PathCase{"/in/readme", "readme", "/in/readme"},
                                           PathCase{"/my.files/readme", "readme", ".files/readme"},
                                           PathCase{"", "", ""}));

struct BlankCase {
    const char* label;
    QByteArray bytes;
    bool content;
};

// Without this, gtest would print each case's QByteArray; the label keeps failure output readable.
void PrintTo(const BlankCase& c, std::ostream* out) {
    *out << c.label;
}

class TextContent : public ::testing::TestWithParam<BlankCase> {};

TEST_P(TextContent, OnlyACharacterOtherThanBlanksCounts) {
    test::TempDir tmp;
    const QString path = tmp.file(QStringLiteral("text.txt"));
    ASSERT_TRUE(test::WriteFile(path, GetParam().bytes));
    EXPECT_EQ(TextFileHoldsContent(path), GetParam().content);
    // Without Word, only a text with content is copied beside the document it stands for.
    const QString target = tmp.file(QStringLiteral("out.doc_TEXT.doc"));
    // The copy goes to the target name plus .txt, and it exists exactly when the text holds
    // content.
    CopyTextBesideTarget(path, target);
    EXPECT_EQ(QFileInfo::exists(target + QStringLiteral(".txt")), GetParam().content);
}

// Blanks past the first piece that the test reads, so the piece after it is read as well.
const QByteArray kLongBlanks = QByteArray(70000, ' ') + QByteArray(1000, '\0');

// Every case whose bytes are only whitespace, NULs, control bytes or the spacing characters its
// label names must read as empty, and one visible character anywhere must count.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextContent,
    ::testing::Values(
        BlankCase{"Empty", QByteArray(), false},
        BlankCase{"WhiteSpace", QByteArray(" \t\r\n\v\f  \r\n"), false},
        BlankCase{"Zeros", QByteArray(4096, '\0'), false},
        BlankCase{"ControlBytes", QByteArray("\x01\x02\x1b\x1f\x7f\r\n", 7), false},
        BlankCase{"AnsiNoBreakSpaces", QByteArray("\xa0 \xa0\xa0"), false},
        BlankCase{"Utf8SpacesAndByteOrderMark",
                  QByteArray("\xef\xbb\xbf\xc2\xa0\xe3\x80\x80\xe2\x80\x83\xe2\x80\x8b"), false},
        BlankCase{"LongBlanks", kLongBlanks, false},
        BlankCase{"OneLetter", QByteArray(" \r\n a \r\n"), true},
        BlankCase{"OneDigitAfterZeros", QByteArray(4096, '\0') + "7", true},
        BlankCase{"AnsiLetter", QByteArray("  \xe9  "), true},
        BlankCase{"Utf8Letter", QByteArray("\xe2\x82\xac"), true},
        BlankCase{"LetterInTheSecondPiece", kLongBlanks + "x" + kLongBlanks, true}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return info.param.label; });

TEST(TextContent, AMissingFileHoldsNothing) {
    test::TempDir tmp;
    EXPECT_FALSE(TextFileHoldsContent(tmp.file(QStringLiteral("missing.txt"))));
}

TEST(NewGuidString, IsAFreshRegistryFormGuid) {
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString a = NewGuidString();
    const QString b = NewGuidString();
    // 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(a.size(), 38);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    // Two calls in a row must give different GUIDs.
    EXPECT_NE(a, b);
}

} // namespace
} // namespace mendora
