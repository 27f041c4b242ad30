#pragma once

#include <QWidget>

namespace mendora {

// The clickable banner of the toolbar: a child of the bar that covers exactly the part of it in
// which the look shows the banner, wherever the bar is docked or floated, and nothing when the
// look paints no banner or the band hides it. The hand cursor shows over it; a left press opens
// the product page and then goes on to the bar as an ordinary click.
class BannerClickArea : public QWidget {
    Q_OBJECT
public:
    explicit BannerClickArea(QWidget* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void followBanner();
};

} // namespace mendora
