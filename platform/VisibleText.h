#pragma once

#include <QStringView>

namespace mendora::platform {

// True when text holds a character that shows: anything but blanks, line and paragraph ends,
// control and format characters.
bool HoldsVisibleText(QStringView text);

} // namespace mendora::platform
