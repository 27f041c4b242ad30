#pragma once

#include <cstdint>
#include <vector>

namespace mendora {

// The units (sectors, or mini sectors) of one chain of an allocation table, in chain order, at
// most `wanted` of them. Unit numbers at or past `units` do not exist. The chain is followed
// until an entry ends it (-2); one that breaks (a free or other negative entry, a unit beyond the
// table or past `units`, a unit met a second time) is completed with the units that follow the
// last one taken, in order, as the raw rest of a broken chain is. A start outside the units gives
// nothing. Every unit is looked at once at most, so a damaged table costs no more than `units`.
std::vector<std::int32_t> FollowChain(const std::vector<std::int32_t>& table, std::int32_t start,
                                      std::int64_t units, std::int64_t wanted);

} // namespace mendora
