/*
 * Adapts a progress widget and a label to the engines' interfaces by running every read and write
 * through RunOnThreadOf, so a worker thread blocks until the widget's thread has done it.
 */
#include "shell/WidgetControls.h"

#include "shell/UiThreadCall.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace mendora {

void ProgressBarOnWidget::setRange(int lower, int upper) {
    RunOnThreadOf(m_bar, [this, lower, upper] { m_bar->setRange(lower, upper); });
}

void ProgressBarOnWidget::setPosition(int position) {
    // The widget ignores a value outside its range; the control clamps it.
    RunOnThreadOf(m_bar, [this, position] {
        // The range is read on the widget's thread at call time: 150 in a 0..100 bar becomes 100.
        m_bar->setValue(std::clamp(position, m_bar->minimum(), m_bar->maximum()));
    });
}

void ProgressBarOnWidget::step() {
    RunOnThreadOf(m_bar, [this] {
        m_bar->setValue(
            platform::SteppedPosition(m_bar->value(), m_bar->minimum(), m_bar->maximum()));
    });
}

int ProgressBarOnWidget::position() const {
    int value = 0;
    // Capturing the local by reference holds because RunOnThreadOf returns only after the lambda
    // has run.
    RunOnThreadOf(m_bar, [this, &value] { value = m_bar->value(); });
    return value;
}

void StatusTextOnWidget::setText(const QString& text) {
    // The text is captured by reference because the call has finished before setText returns.
    RunOnThreadOf(m_label, [this, &text] { m_label->setText(text); });
}

QString StatusTextOnWidget::text() const {
    QString text;
    RunOnThreadOf(m_label, [this, &text] { text = m_label->text(); });
    return text;
}

} // namespace mendora
