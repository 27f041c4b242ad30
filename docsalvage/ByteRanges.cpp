/*
 * Keeps half-open byte stretches sorted and disjoint while they arrive in order; a stretch
 * starting before the last one marks the list unmerged, and each query calls merge first, so
 * lookups can binary-search.
 */
#include "docsalvage/ByteRanges.h"

#include <algorithm>
#include <cstring>

namespace mendora {

void ByteRanges::Add(std::int64_t begin, std::int64_t end) {
    if (end <= begin)
        return;
    // Stretches mostly come in file order, one after the other: joining them at once keeps the
    // list as short as the input's structure.
    if (!m_ranges.empty() && begin >= m_ranges.back().first && begin <= m_ranges.back().second) {
        // Adding [100,200) then [150,300) leaves one stretch [100,300); [200,250) after [100,200)
        // joins too, since a touching start counts.
        m_ranges.back().second = std::max(m_ranges.back().second, end);
        return;
    }
    if (!m_ranges.empty() && begin < m_ranges.back().first)
        m_merged = false;
    m_ranges.emplace_back(begin, end);
}

std::int64_t ByteRanges::Covered() {
    merge();
    std::int64_t total = 0;
    for (const auto& [begin, end] : m_ranges)
        total += end - begin;
    return total;
}

void ByteRanges::Blank(std::int64_t offset, unsigned char* buf, std::int64_t len) {
    merge();
    const std::int64_t stop = offset + len;
    // The first stretch that ends after the buffer's start.
    auto it =
        std::upper_bound(m_ranges.begin(), m_ranges.end(), offset,
                         [](std::int64_t at, const auto& range) { return at < range.second; });
    for (; it != m_ranges.end() && it->first < stop; ++it) {
        const std::int64_t from = std::max(it->first, offset);
        const std::int64_t to = std::min(it->second, stop);
        // With stretch [10,30), offset 20 and len 100, from is 20 and to 30, clearing buf[0..10).
        std::memset(buf + (from - offset), 0, static_cast<std::size_t>(to - from));
    }
}

std::vector<std::pair<std::int64_t, std::int64_t>> ByteRanges::Gaps(std::int64_t begin,
                                                                    std::int64_t end) {
    merge();
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::int64_t at = begin;
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), begin,
                               [](std::int64_t a, const auto& range) { return a < range.second; });
    // Stretches [10,20) and [30,40) with the request [0,35) give [0,10) and [20,30); at then jumps
    // to 40, past end, so no tail gap follows.
    for (; it != m_ranges.end() && it->first < end && at < end; ++it) {
        if (it->first > at)
            gaps.emplace_back(at, it->first);
        at = std::max(at, it->second);
    }
    if (at < end)
        gaps.emplace_back(at, end);
    return gaps;
}

void ByteRanges::merge() {
    if (m_merged)
        return;
    std::sort(m_ranges.begin(), m_ranges.end());
    std::size_t kept = 0;
    // kept indexes the last joined stretch; one starting at or before its end widens it, otherwise
    // it moves down to the next slot.
    for (std::size_t i = 1; i < m_ranges.size(); ++i) {
        if (m_ranges[i].first <= m_ranges[kept].second)
            m_ranges[kept].second = std::max(m_ranges[kept].second, m_ranges[i].second);
        else
            m_ranges[++kept] = m_ranges[i];
    }
    m_ranges.resize(kept + 1);
    m_merged = true;
}

} // namespace mendora
