#pragma once

#include <QFont>
#include <QRect>

namespace mendora {

// Turns the dialog-unit geometry of a dialog template into pixels with the dialog's font: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an eighth
// of its character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const;
    int y(int units) const;
    QRect rect(int left, int top, int width, int height) const;

private:
    int m_charWidth;
    int m_charHeight;
};

} // namespace mendora
