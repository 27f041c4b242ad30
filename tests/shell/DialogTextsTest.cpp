#include "shell/CAboutBoxDlg.h"
#include "shell/CRepairFormDlg.h"
#include "shell/CRepairProgressDlg.h"
#include "shell/CRetryListDlg.h"
#include "shell/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mendora {
namespace {

struct FontCase {
    const char* name;
    QFont font;
};

QFont FontOf(const char* family, int pointSize, bool bold = false) {
    QFont font(QString::fromLatin1(family), pointSize);
    font.setBold(bold);
    return font;
}

class DialogUnitsOfFont : public ::testing::TestWithParam<FontCase> {};

// A horizontal unit is a quarter of the letters' average width, rounded to a whole pixel; a
// vertical one an eighth of the font's height.
TEST_P(DialogUnitsOfFont, ComeFromTheLettersAverageWidthAndTheFontHeight) {
    const QFont& font = GetParam().font;
    const QFontMetrics metrics(font);
    const double letterWidth =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "abcdefghijklmnopqrstuvwxyz")) /
        52.0;
    const DialogUnits units(font);
    // Windows halves the width of the 26 letter pairs, which is within a pixel's half of the
    // average plus the pairs' cut-off fraction.
    EXPECT_NEAR(units.x(4), letterWidth, 0.5 + 1.0 / 52);
    EXPECT_EQ(units.x(400), 100 * units.x(4));
    EXPECT_EQ(units.y(8), metrics.height());
    EXPECT_EQ(units.y(800), 100 * metrics.height());
    EXPECT_EQ(units.rect(4, 8, 40, 80),
              QRect(units.x(4), metrics.height(), units.x(40), 10 * metrics.height()));
}

INSTANTIATE_TEST_SUITE_P(Fonts, DialogUnitsOfFont,
                         ::testing::Values(FontCase{"DialogFont", DialogFont()},
                                           FontCase{"LargeSans", FontOf("DejaVu Sans", 14)},
                                           FontCase{"BoldSerif", FontOf("DejaVu Serif", 8, true)},
                                           FontCase{"Monospace", FontOf("DejaVu Sans Mono", 10)}),
                         [](const ::testing::TestParamInfo<FontCase>& info) {
                             return info.param.name;
                         });

struct MulDivCase {
    int number;
    int numerator;
    int denominator;
    int expected;
};

class MulDivRounding : public ::testing::TestWithParam<MulDivCase> {};

// Units turn into pixels rounded to the nearest, halves away from zero, as Windows turns them.
TEST_P(MulDivRounding, RoundsToTheNearestAndHalvesAwayFromZero) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MulDivRounding,
                         ::testing::Values(MulDivCase{177, 13, 8, 288}, // 287.625
                                           MulDivCase{207, 13, 8, 336}, // 336.375
                                           MulDivCase{3, 1, 2, 2},      // a half: up
                                           MulDivCase{-3, 1, 2, -2},    // a half: down
                                           MulDivCase{3, -1, 2, -2}, MulDivCase{5, 6, 4, 8},
                                           MulDivCase{0, 13, 8, 0}, MulDivCase{1, 1, 0, 0},
                                           MulDivCase{2000000000, 3, 4, 1500000000}));

// The dialog font's units turn into the nearest pixel, not the one below it.
TEST(DialogUnitsOfTheDialogFont, AreRoundedNotCutOff) {
    const DialogUnits units(DialogFont());
    const QFontMetrics metrics(DialogFont());
    EXPECT_EQ(units.y(177), MulDiv(177, metrics.height(), 8));
    EXPECT_EQ(units.x(214), MulDiv(214, units.x(4), 4));
}

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> create;
};

const QStringList kPackageInputs{QStringLiteral("/in/report.docx")};

class DialogTexts : public ::testing::TestWithParam<DialogCase> {};

// Each text that a dialog shows lies whole inside its label in the label's font: on one line,
// or wrapped at word boundaries where the label wraps; and each label lies inside its dialog.
TEST_P(DialogTexts, EveryTextShowsWholeInsideItsDialog) {
    const std::unique_ptr<QWidget> dialog = GetParam().create();
    int texts = 0;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(dialog.get()))
            continue;
        SCOPED_TRACE(label->text().toStdString());
        ++texts;
        const QRect box = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = QFontMetrics(label->font()).boundingRect(box, flags, label->text());
        EXPECT_TRUE(box.contains(needed)) << needed.width() << " x " << needed.height() << " in "
                                          << box.width() << " x " << box.height();
        EXPECT_TRUE(dialog->rect().contains(label->geometry()));
    }
    EXPECT_GT(texts, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogTexts,
    ::testing::Values(
        DialogCase{"RetryList",
                   [] { return std::make_unique<CRetryListDlg>(nullptr, &kPackageInputs); }},
        DialogCase{"AboutBox", [] { return std::make_unique<CAboutBoxDlg>(); }},
        DialogCase{"RepairProgress", [] { return std::make_unique<CRepairProgressDlg>(); }},
        DialogCase{"MainForm", [] { return std::make_unique<CRepairFormDlg>(); }}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// The sentence above the retry list, on the screen: all of it, in its rectangle of the dialog.
TEST(RetryListAdvice, ShowsItsWholeSentence) {
    CRetryListDlg retry(nullptr, &kPackageInputs);
    retry.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&retry));
    const auto* advice = retry.findChild<QLabel*>(QStringLiteral("Advice"));
    ASSERT_NE(advice, nullptr);
    const QString sentence = QStringLiteral("Please try repairing the following file(s) on MS "
                                            "Office 2007 or higher version installed system for "
                                            "best results.");
    EXPECT_EQ(advice->text(), sentence);
    EXPECT_EQ(advice->font(), DialogFont());
    const DialogUnits units(DialogFont());
    EXPECT_EQ(advice->geometry(), units.rect(7, 7, 390, 12));
    const QRect needed = QFontMetrics(DialogFont())
                             .boundingRect(advice->contentsRect(),
                                           int(advice->alignment()) | Qt::TextWordWrap, sentence);
    EXPECT_TRUE(advice->contentsRect().contains(needed));
}

} // namespace
} // namespace mendora
