#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace mendora {

// number x numerator / denominator, rounded to the nearest whole number and halves away from
// zero, without overflow on the way. 0 when denominator is 0.
int MulDiv(int number, int numerator, int denominator);

// Dialog layouts are given in dialog units of the dialog's font, worked out from the font as
// Windows does, which the layouts were made for: a horizontal unit is a quarter of the average
// width of the letters "A" to "Z" and "a" to "z", a vertical one an eighth of the font's height.
// Units are turned into pixels with MulDiv, as Windows turns them: a layout whose controls meet
// at the edges in units still meets them in pixels.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    QSize size(int width, int height) const;
    QRect rect(int left, int top, int width, int height) const;
    // A picture drawn to meet a layout's edges in its original font keeps meeting them here.
    QSize picture(const QSize& pixels) const;

private:
    int m_baseWidth;
    int m_baseHeight;
};

// The font that the program's dialogs are laid out in.
QFont DialogFont();

} // namespace mendora
