#include "platform/ScratchSave.h"
#include "platform/VisibleText.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace mendora::platform {
namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// What a save leaves in a folder that already holds a document of the target's name.
struct SaveCase {
    const char* name;
    qint64 room;      // the file size limit while the save writes; 0 for none
    bool commit;      // whether the save is committed
    bool expectSaved; // the target then holds the new bytes
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class ScratchSaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ScratchSaveTest, TheTargetIsWholeOrUntouchedAndNothingElseIsLeft) {
    const SaveCase& c = GetParam();
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("report.doc"));
    const QByteArray previous("the earlier document");
    ASSERT_TRUE(test::WriteFile(target, previous));
    const QByteArray document(64 * 1024, 'd');

    bool committed = false;
    {
        ScratchSave save(target);
        ASSERT_TRUE(save.begin()) << qPrintable(save.failure());
        EXPECT_TRUE(save.scratchPath().startsWith(dir.path() + QLatin1Char('/')));
        bool written = true;
        {
            std::optional<test::FullDisk> full;
            if (c.room > 0) {
                full.emplace(c.room);
                if (!full->active())
                    GTEST_SKIP() << "the file size limit cannot be lowered here";
            }
            // In pieces, as the office hands them over.
            for (qsizetype at = 0; at < document.size(); at += 4096)
                written = save.write(document.constData() + at, 4096) && written;
        }
        EXPECT_EQ(written, c.room == 0);
        if (c.commit)
            committed = save.commit();
        EXPECT_EQ(save.failure().isEmpty(), c.room == 0) << qPrintable(save.failure());
    }
    EXPECT_EQ(committed, c.expectSaved);
    EXPECT_EQ(test::ReadFile(target), c.expectSaved ? document : previous);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("report.doc")});
}

INSTANTIATE_TEST_SUITE_P(Saves, ScratchSaveTest,
                         ::testing::Values(SaveCase{"Committed", 0, true, true},
                                           SaveCase{"LeftUncommitted", 0, false, false},
                                           SaveCase{"FullDiskHalfway", 32 * 1024, true, false},
                                           SaveCase{"FullDiskAtOnce", 1, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScratchSave, AFolderThatTakesNoFileFailsAtTheStart) {
    test::TempDir dir;
    ScratchSave save(dir.file(QStringLiteral("missing/report.doc")));
    EXPECT_FALSE(save.begin());
    EXPECT_FALSE(save.failure().isEmpty());
    EXPECT_FALSE(save.write("x", 1));
    EXPECT_FALSE(save.commit());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
}

TEST(HoldsVisibleText, OnlyBlanksBreaksAndControlsAreNoText) {
    const struct {
        QString text;
        bool visible;
    } cases[] = {
        {QString(), false},
        {QStringLiteral(" \t\r\n\f\v"), false},
        // No-break and ideographic spaces, a zero-width space, a byte-order mark, a line
        // separator.
        {QStringLiteral("\u00A0\u3000\u200B\uFEFF\u2028\u0007"), false},
        {QStringLiteral("\n\n x"), true},
        {QStringLiteral("  ."), true},
        // A symbol-font character, as the office reads one.
        {QStringLiteral("\uF04A"), true},
        // A character beyond the first plane.
        {QStringLiteral("\U0001F600"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoldsVisibleText(c.text), c.visible) << qPrintable(c.text.toUtf8().toHex());
}

} // namespace
} // namespace mendora::platform
