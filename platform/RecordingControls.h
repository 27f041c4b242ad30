#pragma once

#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QStringList>

#include <vector>

namespace mendora::platform {

// In-memory controls for headless runs and tests: they behave as the real controls and keep
// every call in order.
class RecordingProgressBar : public ProgressBar {
public:
    enum class Call { SetRange, SetPosition, Step };
    struct Entry {
        Call call;
        int a;
        int b;
    };

    void setRange(int lower, int upper) override;
    void setPosition(int position) override;
    void step() override;
    int position() const override { return m_position; }

    const std::vector<Entry>& calls() const { return m_calls; }
    // The positions that setPosition received, in order.
    std::vector<int> positions() const;
    void clear() { m_calls.clear(); }

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    std::vector<Entry> m_calls;
};

class RecordingStatusText : public StatusText {
public:
    void setText(const QString& text) override;
    QString text() const override { return m_text; }

    // Every text set, in order.
    const QStringList& history() const { return m_history; }
    void clear() { m_history.clear(); }

private:
    QString m_text;
    QStringList m_history;
};

} // namespace mendora::platform
