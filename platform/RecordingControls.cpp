/*
 * Records each progress-bar and status-text call in order while keeping the state a real control
 * would have. The bar keeps its position inside the range, whichever way round the ends are given.
 */
#include "platform/RecordingControls.h"

#include <algorithm>

namespace mendora::platform {

void RecordingProgressBar::setRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // The current position is clamped again into the new range. For example, setRange(0, 10) after
    // position 50 leaves 10.
    m_position = std::clamp(m_position, std::min(lower, upper), std::max(lower, upper));
    m_calls.push_back({Call::SetRange, lower, upper});
}

void RecordingProgressBar::setPosition(int position) {
    m_position = std::clamp(position, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    // The entry keeps the argument as passed, not the clamped value. With range 0..100,
    // setPosition(150) records 150 while position() gives 100.
    m_calls.push_back({Call::SetPosition, position, 0});
}

void RecordingProgressBar::step() {
    m_position = SteppedPosition(m_position, m_lower, m_upper);
    // Unlike the other entries, a step records the resulting position.
    m_calls.push_back({Call::Step, m_position, 0});
}

std::vector<int> RecordingProgressBar::positions() const {
    std::vector<int> out;
    for (const Entry& e : m_calls)
        if (e.call == Call::SetPosition)
            out.push_back(e.a);
    return out;
}

void RecordingStatusText::setText(const QString& text) {
    m_text = text;
    m_history.append(text);
}

} // namespace mendora::platform
