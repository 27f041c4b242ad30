#include "platform/VisibleText.h"

namespace mendora::platform {

bool HoldsVisibleText(QStringView text) {
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // Private-use characters count: the office reads symbol-font characters as such.
        if (!c.isSpace() && category != QChar::Other_Control && category != QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace mendora::platform
