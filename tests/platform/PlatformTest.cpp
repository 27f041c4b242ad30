/*
 * Checks four platform helpers: UserTempFolder, which gives the user's private folder under the
 * test's temporary root and an empty string when that folder is a link or another user's;
 * ExclusiveFile's exclusive opens and bounded reads; RecordingProgressBar's wrap-around step; and
 * the round trip between text and 8-bit bytes through ToAnsi and FromAnsi.
 */
#include "platform/AnsiCodePage.h"
#include "platform/ExclusiveFile.h"
#include "platform/RecordingControls.h"
#include "platform/TempFolder.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {
namespace {

QString ExpectedTempFolder(const test::PrivateTempEnv& env) {
    // For effective uid 1000 this is <root>/mendora-1000/, trailing slash included, as
    // UserTempFolder returns it.
    return env.path() + QStringLiteral("/mendora-") + QString::number(geteuid()) + QLatin1Char('/');
}

TEST(UserTempFolder, IsPrivateToTheUser) {
    test::PrivateTempEnv env;
    const QString folder = UserTempFolder();
    ASSERT_EQ(folder, ExpectedTempFolder(env));
    struct stat st {};
    // lstat examines the entry itself, so a link in the folder's place would not pass as a
    // directory.
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the permission bits are compared: all rights for the owner, none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that was opened up is made private again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // A second call must restore 0700 and return the same path.
    EXPECT_EQ(UserTempFolder(), folder);
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UserTempFolder, IsRefusedWhenItIsALink) {
    test::PrivateTempEnv env;
    const QString planted = env.path() + QStringLiteral("/planted");
    ASSERT_TRUE(QDir().mkpath(planted));
    QString folder = ExpectedTempFolder(env);
    // Drops the trailing slash so the link takes the folder's own name.
    folder.chop(1);
    ASSERT_TRUE(QFile::link(planted, folder));
    EXPECT_EQ(UserTempFolder(), QString());
}

TEST(UserTempFolder, IsRefusedWhenSomeoneElseOwnsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the folder to another user needs root";
    test::PrivateTempEnv env;
    QString folder = ExpectedTempFolder(env);
    folder.chop(1);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Giving the folder to another user and group needs root.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_EQ(UserTempFolder(), QString());
}

TEST(ExclusiveFile, SecondExclusiveOpenOfAHeldFileFails) {
    test::TempDir tmp;
    const QString path = tmp.file(QStringLiteral("held"));
    ASSERT_TRUE(test::WriteFile(path, "content"));
    ExclusiveFile first;
    ASSERT_TRUE(first.open(path, ExclusiveFile::Mode::Read));

    ExclusiveFile second;
    EXPECT_FALSE(second.open(path, ExclusiveFile::Mode::Read));
    // A refused create must not empty the held file.
    EXPECT_FALSE(second.open(path, ExclusiveFile::Mode::CreateReadWrite));
    EXPECT_EQ(test::ReadFile(path), "content");

    first.close();
    // Once the first holder closes, the refused object can open the file, even for writing.
    EXPECT_TRUE(second.open(path, ExclusiveFile::Mode::ReadWrite));
}

TEST(ExclusiveFile, ReadsAreShortAtTheEnd) {
    test::TempDir tmp;
    const QString path = tmp.file(QStringLiteral("f"));
    // Byte i holds the low 8 bits of i*7, so misplaced slices would compare unequal.
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(test::WriteFile(path, bytes));
    ExclusiveFile f;
    ASSERT_TRUE(f.open(path, ExclusiveFile::Mode::Read));
    EXPECT_EQ(f.size(), 70000);
    QByteArray buf(1000, 'z');
    // Only 70000 - 69500 = 500 bytes remain, so the read is short.
    EXPECT_EQ(f.readAt(69500, buf.data(), 1000), 500);
    EXPECT_EQ(buf.left(500), bytes.mid(69500));
    EXPECT_EQ(f.readAt(100, buf.data(), 1000), 1000);
    EXPECT_EQ(buf, bytes.mid(100, 1000));
    // At the end a read returns 0; a negative offset returns -1.
    EXPECT_EQ(f.readAt(70000, buf.data(), 10), 0);
    EXPECT_EQ(f.readAt(-1, buf.data(), 10), -1);
}

TEST(RecordingProgressBar, StepPastTheEndStartsOver) {
    RecordingProgressBar bar;
    bar.setRange(0, 100);
    bar.setPosition(90);
    // The numbers show a step of 10: 90 reaches exactly 100, a step from 100 starts over at 10,
    // and 95 becomes 5, the amount past the end.
    bar.step();
    EXPECT_EQ(bar.position(), 100);
    bar.step();
    EXPECT_EQ(bar.position(), 10);
    bar.setPosition(95);
    bar.step();
    EXPECT_EQ(bar.position(), 5);
}

struct AnsiCase {
    const char* name;
    QString text;
    QByteArray bytes;
};

class AnsiCodePage : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiCodePage, RoundTrips) {
    // Each case must hold in both directions, encoding and decoding.
    EXPECT_EQ(ToAnsi(GetParam().text), GetParam().bytes);
    EXPECT_EQ(FromAnsi(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiCodePage,
    ::testing::Values(
        AnsiCase{"Ascii", QStringLiteral("word/document.xml"), "word/document.xml"},
        AnsiCase{"Latin1", QStringLiteral("caf\u00e9 \u00ff"), "caf\xe9 \xff"},
        AnsiCase{"EuroAndQuotes", QStringLiteral("\u20ac\u201c\u201d\u2122"), "\x80\x93\x94\x99"},
        AnsiCase{"UndefinedBytesAreControls", QStringLiteral("\u0081\u009d"), "\x81\x9d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiCodePage, CharacterOutsideTheCodePageFails) {
    EXPECT_FALSE(ToAnsi(QStringLiteral("\u0416")).has_value());
    // U+0080 has no byte of its own, and one such character fails the whole conversion.
    EXPECT_FALSE(ToAnsi(QStringLiteral("a\u0080")).has_value()); // C1 0x80 is the euro's byte
}

} // namespace
} // namespace mendora::platform
