#pragma once

namespace mendora::platform {

// The bar's default step.
constexpr int kProgressStep = 10;

// Where a step from position lands: a step past the upper end starts over from the lower.
inline int SteppedPosition(int position, int lower, int upper) {
    position += kProgressStep;
    return position > upper ? lower + (position - upper) : position;
}

// The progress control that the salvage steps drive. Implementations carry each call out on the
// thread that owns the control and return when it has happened.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setRange(int lower, int upper) = 0;
    virtual void setPosition(int position) = 0;
    // Advances by the default step of 10; a step past the upper end starts over from the lower.
    virtual void step() = 0;
    virtual int position() const = 0;
};

} // namespace mendora::platform
