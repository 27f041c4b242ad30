#include "platform/TextModeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace mendora::platform {
namespace {

// Large writes go out in staged pieces; line feeds on and around the piece edges must still
// each become CR LF, and nothing else may change.
TEST(TextModeFileWriteTest, LargeWriteTurnsEveryLineFeedIntoCrLf) {
    QByteArray data;
    for (int i = 0; data.size() < 100000; ++i)
        data += (i % 7 == 0) ? QByteArray("\n\n") : QByteArray(i % 50 + 1, char('a' + i % 26));
    data += QByteArray("\r\x00\xFF", 3);
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("out.txt"));
    TextModeFile file;
    ASSERT_TRUE(file.create(path));
    ASSERT_TRUE(file.writeBytes(data.constData(), data.size()));
    ASSERT_TRUE(file.close());
    QByteArray expected = data;
    expected.replace("\n", "\r\n");
    EXPECT_EQ(test::ReadFile(path), expected);
}

} // namespace
} // namespace mendora::platform
