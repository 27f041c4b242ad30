/*
 * Walks one chain of an allocation table into the list of its unit numbers, with one visited flag
 * per unit so that a loop in the table ends the walk instead of repeating.
 */
#include "docsalvage/SectorChain.h"

#include <algorithm>

namespace mendora {

namespace {
constexpr std::int32_t kEndOfChain = -2;
}

std::vector<std::int32_t> FollowChain(const std::vector<std::int32_t>& table, std::int32_t start,
                                      std::int64_t units, std::int64_t wanted) {
    std::vector<std::int32_t> chain;
    if (start < 0 || start >= units || wanted <= 0)
        return chain;
    const std::int64_t limit = std::min(wanted, units);
    std::vector<bool> visited(static_cast<size_t>(units), false);
    std::int64_t unit = start;
    for (;;) {
        visited[static_cast<size_t>(unit)] = true;
        chain.push_back(static_cast<std::int32_t>(unit));
        if (static_cast<std::int64_t>(chain.size()) >= limit)
            return chain;
        // A table shorter than units ends the walk as a break, and the padding below supplies the
        // rest.
        if (unit >= static_cast<std::int64_t>(table.size()))
            break;
        const std::int32_t next = table[static_cast<size_t>(unit)];
        if (next == kEndOfChain)
            return chain;
        // Example: start 3, units 10, wanted 4, table[3] = -1: the chain is {3}, then the padding
        // adds 4, 5 and 6.
        if (next < 0 || next >= units || visited[static_cast<size_t>(next)])
            break;
        unit = next;
    }
    // A broken chain: its stream most likely goes on in the units that follow.
    for (std::int64_t u = chain.back() + 1;
         u < units && static_cast<std::int64_t>(chain.size()) < limit; ++u)
        chain.push_back(static_cast<std::int32_t>(u));
    return chain;
}

} // namespace mendora
