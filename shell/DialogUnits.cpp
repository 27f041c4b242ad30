#include "shell/DialogUnits.h"

#include <QFontMetrics>

namespace mendora {

namespace {
constexpr int kHorizontalUnitsPerChar = 4;
constexpr int kVerticalUnitsPerChar = 8;
constexpr int kDialogFontPointSize = 8;
} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_charWidth = metrics.averageCharWidth();
    m_charHeight = metrics.height();
}

int DialogUnits::x(int units) const {
    return units * m_charWidth / kHorizontalUnitsPerChar;
}

int DialogUnits::y(int units) const {
    return units * m_charHeight / kVerticalUnitsPerChar;
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
}

QFont DialogFont() {
    // The family is a wish; the font system puts its nearest sans-serif in its place.
    QFont font(QStringLiteral("MS Sans Serif"), kDialogFontPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace mendora
