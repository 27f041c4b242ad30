// Reading the input: what is not a regular file is never opened, and an unreadable stretch reads
// as zeros without costing the bytes around it.

#include "platform/InputRead.h"
#include "platform/ExclusiveFile.h"
#include "tests/support/SocketAt.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableStretch.h"
#include "tests/support/WatchedPipe.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {
namespace {

// 20000 is not a multiple of 512, so the file ends in a partial sector from 19968 to 20000.
constexpr std::int64_t kFileSize = 20000;

QByteArray Patterned(std::int64_t size) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(1 + i % 251); // never zero, so zeros show where they were put
    return bytes;
}

struct StretchCase {
    const char* label;
    std::int64_t badFrom, badTo;     // what the device cannot read
    std::int64_t offset, length;     // what is asked for
    // The bad stretch widened out to whole 512-byte sectors: 1000 to 1100 becomes 512 to 1536.
    std::int64_t zerosFrom, zerosTo; // the sectors that reach into the bad stretch
};

void PrintTo(const StretchCase& c, std::ostream* out) {
    *out << c.label;
}

// What the read should give: the file's bytes, the unreadable sectors as zeros, up to the end.
QByteArray Expected(const QByteArray& file, const StretchCase& c) {
    // mid stops at the end of the file, so a read past it yields fewer bytes: RunningPastTheEnd
    // asks for 5000 from 19000 and gets 1000.
    QByteArray bytes = file.mid(c.offset, c.length);
    // Only bytes inside both the zeroed sectors and what was actually read are set to zero.
    for (std::int64_t i = std::max(c.zerosFrom, c.offset);
         i < std::min<std::int64_t>(c.zerosTo, c.offset + bytes.size()); ++i)
        bytes[static_cast<qsizetype>(i - c.offset)] = '\0';
    return bytes;
}

class ReadAroundStretch : public ::testing::TestWithParam<StretchCase> {
protected:
    void SetUp() override {
        m_path = m_dir.file(QStringLiteral("input.doc"));
        ASSERT_TRUE(test::WriteFile(m_path, m_file));
    }
    test::TempDir m_dir;
    QString m_path;
    const QByteArray m_file = Patterned(kFileSize);
};

TEST_P(ReadAroundStretch, GivesZerosForTheBadSectorsAndEveryOtherByteExact) {
    const StretchCase& c = GetParam();
    const QByteArray expected = Expected(m_file, c);
    test::UnreadableStretch bad(m_path, c.badFrom, c.badTo);

    const int fd = OpenRegularFile(m_path, O_RDONLY);
    ASSERT_GE(fd, 0);
    // Filled with 'z' so any byte the read leaves untouched shows in the comparison.
    QByteArray got(static_cast<qsizetype>(c.length), 'z');
    // The count returned stops at the end of the file, not at the length asked for.
    EXPECT_EQ(ReadInputAt(fd, c.offset, got.data(), c.length), expected.size());
    EXPECT_EQ(got.left(expected.size()), expected);
    ::close(fd);
    // One failed request, then one failure per bad sector: the good sectors before a bad one do
    // not each cost the whole request failing again, which on a real bad sector takes seconds.
    const std::int64_t zeros = std::max<std::int64_t>(
        0, std::min({c.zerosTo, c.offset + c.length, kFileSize}) - std::max(c.zerosFrom, c.offset));
    EXPECT_EQ(bad.failedReads(), zeros == 0 ? 0 : 1 + (zeros + 511) / 512);

    // The same through the read-ahead of the exclusive file, a sector at a time.
    ExclusiveFile file;
    ASSERT_TRUE(file.open(m_path, ExclusiveFile::Mode::Read));
    QByteArray pieces;
    // Each readAt asks for at most one sector; a short count means the end of the file was
    // reached.
    for (std::int64_t at = c.offset; at < c.offset + c.length; at += 512) {
        char sector[512];
        const std::int64_t n =
            file.readAt(at, sector, std::min<std::int64_t>(512, c.offset + c.length - at));
        ASSERT_GE(n, 0);
        pieces.append(sector, static_cast<qsizetype>(n));
        if (n < 512)
            break;
    }
    EXPECT_EQ(pieces, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAroundStretch,
    ::testing::Values(StretchCase{"InTheMiddle", 4096, 6144, 0, kFileSize, 4096, 6144},
                      StretchCase{"AtTheStart", 0, 512, 0, 2000, 0, 512},
                      StretchCase{"WithinOneSector", 1000, 1100, 0, 3000, 512, 1536},
                      StretchCase{"RunningPastTheEnd", 19968, 40000, 19000, 5000, 19968, 40000},
                      StretchCase{"TheWholeFile", 0, 1 << 30, 0, kFileSize, 0, kFileSize},
                      StretchCase{"AfterTheRead", 10000, 12000, 0, 5000, 0, 0}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return info.param.label; });

TEST(CopyInputFile, CopiesAroundAnUnreadableStretchAndNeverReplacesATarget) {
    test::TempDir dir;
    const QString source = dir.file(QStringLiteral("input.doc"));
    const QByteArray file = Patterned(200000);
    ASSERT_TRUE(test::WriteFile(source, file));
    // The source is made read-only, and the copy must come out with the same 0440 mode.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0440), 0);
    const QString copy = dir.file(QStringLiteral("copy.doc"));
    {
        test::UnreadableStretch bad(source, 70000, 70100);
        ASSERT_TRUE(CopyInputFile(source, copy));
        EXPECT_GT(bad.failedReads(), 0);
    }
    QByteArray expected = file;
    // 69632 is 136 * 512, the start of the one sector that holds bytes 70000 to 70100, so exactly
    // 512 bytes become zeros.
    expected.replace(69632, 512, QByteArray(512, '\0'));
    EXPECT_EQ(test::ReadFile(copy), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0440u);

    ASSERT_TRUE(test::WriteFile(dir.file(QStringLiteral("taken.doc")), "earlier"));
    // Copying onto an existing file fails and leaves that file's content as it was.
    EXPECT_FALSE(CopyInputFile(source, dir.file(QStringLiteral("taken.doc"))));
    EXPECT_EQ(test::ReadFile(dir.file(QStringLiteral("taken.doc"))), "earlier");
}

TEST(OpenRegularFile, OpensRegularFilesAndLinksToThemAndNothingElse) {
    test::TempDir dir;
    const QString regular = dir.file(QStringLiteral("a.doc"));
    ASSERT_TRUE(test::WriteFile(regular, "content"));
    const QString link = dir.file(QStringLiteral("link.doc"));
    // A symbolic link to a regular file is accepted like the file itself.
    ASSERT_TRUE(QFile::link(regular, link));
    for (const QString& path : {regular, link}) {
        const int fd = OpenRegularFile(path, O_RDONLY);
        EXPECT_GE(fd, 0) << path.toStdString();
        if (fd >= 0)
            ::close(fd);
        ExclusiveFile file;
        EXPECT_TRUE(file.open(path, ExclusiveFile::Mode::Read)) << path.toStdString();
    }

    test::WatchedPipe pipe(dir.file(QStringLiteral("pipe.doc")));
    ASSERT_TRUE(pipe.created());
    test::SocketAt socket(dir.file(QStringLiteral("socket.doc")));
    ASSERT_TRUE(socket.bound());
    const QString pipeLink = dir.file(QStringLiteral("pipelink.doc"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("pipe.doc")), pipeLink));
    // A FIFO, a link to it, a socket, a character device and a directory: each must be refused by
    // OpenRegularFile, by ExclusiveFile in every mode, and by CopyInputFile, which must not leave
    // a target behind.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder.doc"))));
    for (const QString& path :
         {dir.file(QStringLiteral("pipe.doc")), pipeLink, dir.file(QStringLiteral("socket.doc")),
          QStringLiteral("/dev/null"), dir.file(QStringLiteral("folder.doc"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(OpenRegularFile(path, O_RDONLY), -1);
        for (const auto mode : {ExclusiveFile::Mode::Read, ExclusiveFile::Mode::ReadWrite,
                                ExclusiveFile::Mode::CreateReadWrite}) {
            ExclusiveFile file;
            EXPECT_FALSE(file.open(path, mode));
        }
        EXPECT_FALSE(CopyInputFile(path, dir.file(QStringLiteral("copy"))));
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("copy"))));
    }
    // The pipe was never opened for reading, so every refusal came without an open that, with no
    // writer on the pipe, could block.
    EXPECT_FALSE(pipe.openedForReading());
}

} // namespace
} // namespace mendora::platform
