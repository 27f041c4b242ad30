#include "shell/DialogUnits.h"

#include <QFontMetrics>

namespace mendora {

namespace {

// The average character width as dialog templates measure it: over the Latin letters, rounded.
int AverageCharWidth(const QFontMetrics& metrics) {
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return (letters / 26 + 1) / 2;
}

// units * size / divisor, rounded to the nearest pixel.
int Scale(int units, int size, int divisor) {
    return (units * size + divisor / 2) / divisor;
}

} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_charWidth = AverageCharWidth(metrics);
    m_charHeight = metrics.height();
}

int DialogUnits::x(int units) const {
    return Scale(units, m_charWidth, 4);
}

int DialogUnits::y(int units) const {
    return Scale(units, m_charHeight, 8);
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return {x(left), y(top), x(width), y(height)};
}

} // namespace mendora
