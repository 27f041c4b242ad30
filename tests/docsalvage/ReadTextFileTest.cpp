/*
 * Tests ReadTextFile. Each byte string from the table is written to its own temporary file, and
 * the test checks that the read stops at the first zero byte, decodes as Windows-1252 and keeps at
 * most 65536 bytes. The second test expects empty text for a missing path, a directory, and a file
 * held open exclusively.
 */
#include "docsalvage/ReadTextFile.h"
#include "platform/ExclusiveFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace mendora {
namespace {

TEST(ReadTextFile, TakesTheFirstBytesUpToTheFirstZeroAsWindows1252) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", "line\r\nnext", "line\r\nnext"},
        {"empty", "", ""},
        {"cut at zero", QByteArray("abc\0def", 7), "abc"},
        {"zero first", QByteArray("\0abc", 4), ""},
        {"8-bit", "\x80 caf\xE9", QString::fromUtf8("\u20AC caf\u00E9")},
        {"longer than 64 KB", QByteArray(65536, 'a') + "tail", QString(65536, QLatin1Char('a'))},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a separate file named after it, so no case reads bytes left by an earlier
        // one.
        const QString path = dir.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(test::WriteFile(path, c.bytes));
        EXPECT_EQ(ReadTextFile(path), c.text);
    }
}

TEST(ReadTextFile, GivesNothingForAFileItCannotOpenAlone) {
    test::TempDir dir;
    EXPECT_EQ(ReadTextFile(dir.file("missing.txt")), "");
    EXPECT_EQ(ReadTextFile(dir.path()), "");
    const QString held = dir.file("held.txt");
    ASSERT_TRUE(test::WriteFile(held, "text"));
    platform::ExclusiveFile holder;
    // The holder keeps the file open until the test ends, so the read below meets a held file.
    ASSERT_TRUE(holder.open(held, platform::ExclusiveFile::Mode::Read));
    EXPECT_EQ(ReadTextFile(held), "");
}

} // namespace
} // namespace mendora
