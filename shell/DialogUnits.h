#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace mendora {

// Dialog layouts are given in dialog units of the dialog's font: a horizontal unit is a quarter
// of the font's average character width, a vertical one an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int units) const;
    int y(int units) const;
    QSize size(int width, int height) const;
    QRect rect(int left, int top, int width, int height) const;

private:
    int m_charWidth;
    int m_charHeight;
};

// The font that the program's dialogs are laid out in.
QFont DialogFont();

} // namespace mendora
