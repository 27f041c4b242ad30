#include "shell/BannerClickArea.h"

#include "resources/FramePictures.h"
#include "shell/CPomelBCGPVisualManager2007.h"
#include "shell/DesktopOpen.h"
#include "shell/MakerAddresses.h"
#include "shell/ShellLog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

namespace mendora {

BannerClickArea::BannerClickArea(QWidget* bar) : QWidget(bar) {
    setObjectName(QStringLiteral("BannerClickArea"));
    // It paints nothing: the bar's own banner shows through.
    setCursor(Qt::PointingHandCursor);
    bar->installEventFilter(this);
    followBanner();
}

bool BannerClickArea::eventFilter(QObject* watched, QEvent* event) {
    // The bar's size and look place the banner; a button added later must go above the area.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::StyleChange:
    case QEvent::ChildAdded:
        if (watched == parent())
            followBanner();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void BannerClickArea::followBanner() {
    const QWidget* bar = parentWidget();
    // Only the look that paints the banner has one.
    const bool painted = dynamic_cast<const CPomelBCGPVisualManager2007*>(bar->style()) != nullptr;
    const QRect area =
        painted
            ? CPomelBCGPVisualManager2007::VisibleBanner(bar->size(), resources::kToolBarBannerSize)
            : QRect();
    setGeometry(area);
    setVisible(!area.isEmpty());
    // The bar's buttons stay above it: where one lies over the banner, it is the button.
    lower();
}

void BannerClickArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !OpenWithDesktop(QUrl(ProductPageAddress())))
        qCWarning(lcShell) << "product page not opened";
    event->ignore();
}

} // namespace mendora
