#include "shell/DialogUnits.h"

#include <QFontMetrics>

#include <cstdint>

namespace mendora {

namespace {
constexpr int kHorizontalUnitsPerChar = 4;
constexpr int kVerticalUnitsPerChar = 8;
constexpr int kDialogFontPointSize = 8;
constexpr int kLettersInAlphabet = 26;
// The base units of the font the layouts and their pictures were drawn for (8-point MS Sans
// Serif at 96 dots per inch).
constexpr int kDrawnBaseWidth = 6;
constexpr int kDrawnBaseHeight = 13;

// The 52 letters whose average width is the font's base width.
QString BaseWidthLetters() {
    QString letters;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        letters.append(QChar(letter));
    for (char16_t letter = u'a'; letter <= u'z'; ++letter)
        letters.append(QChar(letter));
    return letters;
}
} // namespace

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return 0;
    const std::int64_t product = std::int64_t(number) * numerator;
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t divisor = denominator < 0 ? -std::int64_t(denominator) : denominator;
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    return int((product < 0) != (denominator < 0) ? -rounded : rounded);
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // Half the width of the 26 letter pairs, rounded to the nearest pixel.
    const int letterPairWidth = metrics.horizontalAdvance(BaseWidthLetters()) / kLettersInAlphabet;
    m_baseWidth = (letterPairWidth + 1) / 2;
    m_baseHeight = metrics.height();
}

int DialogUnits::x(int units) const {
    return MulDiv(units, m_baseWidth, kHorizontalUnitsPerChar);
}

int DialogUnits::y(int units) const {
    return MulDiv(units, m_baseHeight, kVerticalUnitsPerChar);
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
}

QSize DialogUnits::picture(const QSize& pixels) const {
    return QSize(MulDiv(pixels.width(), m_baseWidth, kDrawnBaseWidth),
                 MulDiv(pixels.height(), m_baseHeight, kDrawnBaseHeight));
}

QFont DialogFont() {
    // The family is a wish; the font system puts its nearest sans-serif in its place.
    QFont font(QStringLiteral("MS Sans Serif"), kDialogFontPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace mendora
