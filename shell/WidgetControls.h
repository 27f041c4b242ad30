#pragma once

#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

class QLabel;
class QProgressBar;

namespace mendora {

// The engines' progress bar on a progress widget: callable from any thread, each call carried
// out on the widget's thread before it returns. The widget must outlive the object.
class ProgressBarOnWidget : public platform::ProgressBar {
public:
    explicit ProgressBarOnWidget(QProgressBar* bar) : m_bar(bar) {}
    void setRange(int lower, int upper) override;
    void setPosition(int position) override;
    void step() override;
    int position() const override;

private:
    QProgressBar* m_bar;
};

// The engines' status text on a label, under the same rule.
class StatusTextOnWidget : public platform::StatusText {
public:
    explicit StatusTextOnWidget(QLabel* label) : m_label(label) {}
    void setText(const QString& text) override;
    QString text() const override;

private:
    QLabel* m_label;
};

} // namespace mendora
