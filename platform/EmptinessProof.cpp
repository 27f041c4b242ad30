/*
 * Returns false at the first question that finds content or has no answer; an empty list counts as
 * proven empty.
 */
#include "platform/EmptinessProof.h"

namespace mendora::platform {

bool ProvenEmpty(const std::vector<ContentQuestion>& questions) {
    for (const ContentQuestion& question : questions) {
        const std::optional<bool> found = question();
        if (!found || *found)
            return false;
    }
    return true;
}

} // namespace mendora::platform
