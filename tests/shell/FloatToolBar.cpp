/*
 * Floats a toolbar along the same mouse path a user takes: it finds the handle's centre from the
 * style, presses there, drags downward in steps and releases.
 */
#include "tests/shell/FloatToolBar.h"

#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QTest>
#include <QToolBar>

namespace mendora::test {

void FloatToolBar(QToolBar* bar) {
    constexpr int kSteps = 10;
    constexpr int kStepPixels = 40;
    QStyleOptionToolBar option;
    option.initFrom(bar);
    option.features = QStyleOptionToolBar::Movable;
    option.state |= QStyle::State_Horizontal;
    const QPoint handle =
        bar->style()->subElementRect(QStyle::SE_ToolBarHandle, &option, bar).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, handle);
    // Ten moves of 40 pixels each end 400 pixels below the handle's centre, where the button is
    // released.
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(bar, handle + QPoint(0, step * kStepPixels));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, handle + QPoint(0, kSteps * kStepPixels));
    QCoreApplication::processEvents();
}

} // namespace mendora::test
