#include "packagesalvage/CXmlTextScanner.h"

#include <algorithm>
#include <cstring>

namespace mendora {

CXmlTextScanner::CXmlTextScanner(platform::ExclusiveFile* file, platform::TextModeFile* output)
    : m_file(file), m_output(output), m_buffer(new unsigned char[kWindowSize]) {}

CXmlTextScanner::~CXmlTextScanner() = default;

template <typename Pred> std::int64_t CXmlTextScanner::findFirst(std::int64_t start, Pred wanted) {
    if (!m_file || start < 0)
        return -1;
    const std::int64_t length = m_file->size();
    std::int64_t pos = start;
    if (pos >= length)
        return -1;
    const auto searchWindow = [&](std::int64_t from) -> std::int64_t {
        const unsigned char* begin = m_buffer.get() + from;
        const unsigned char* end = m_buffer.get() + m_windowLength;
        const unsigned char* hit = std::find_if(begin, end, wanted);
        return hit == end ? -1 : m_windowOffset + (hit - m_buffer.get());
    };
    if (pos >= m_windowOffset && pos < m_windowOffset + m_windowLength) {
        const std::int64_t hit = searchWindow(pos - m_windowOffset);
        if (hit >= 0)
            return hit;
        pos = m_windowOffset + m_windowLength;
    }
    while (pos < length) {
        const std::int64_t want = std::min<std::int64_t>(kWindowSize, length - pos);
        const std::int64_t n = m_file->readAt(pos, m_buffer.get(), want);
        if (n <= 0) {
            m_windowLength = 0;
            return -1;
        }
        m_windowOffset = pos;
        m_windowLength = n;
        const std::int64_t hit = searchWindow(0);
        if (hit >= 0)
            return hit;
        pos += n;
    }
    return -1;
}

std::int64_t CXmlTextScanner::FindByte(unsigned char value, std::int64_t start) {
    return findFirst(start, [value](unsigned char c) { return c == value; });
}

std::int64_t CXmlTextScanner::FindRunStart(std::int64_t start) {
    const bool controls = m_controlsBreakRuns;
    const std::int64_t opener = findFirst(
        start, [controls](unsigned char c) { return c == '>' || (controls && BreaksText(c)); });
    if (opener < 0)
        return -1;
    // A hit always lies in the window last read.
    if (!controls || m_buffer[static_cast<std::size_t>(opener - m_windowOffset)] == '>')
        return opener + 1;
    // A whole stretch of such bytes is one boundary. Damage falls inside tags as often as
    // between them: where the bytes after the stretch up to the first ">" before the run's end
    // can be what is left of a tag, the run begins after that ">", as the ">" ... "<" rule
    // begins it. What is left of a tag is part of a name or a value, then attributes: each
    // brings one blank and two quotes, and a value holds few blanks. Bytes with more blanks than
    // that are words, and the run begins right after the stretch, so that none is lost.
    const std::int64_t after = findFirst(opener, [](unsigned char c) { return !BreaksText(c); });
    if (after < 0)
        return -1;
    std::int64_t blanks = 0;
    std::int64_t quotes = 0;
    const std::int64_t hit = findFirst(after, [&blanks, &quotes](unsigned char c) {
        blanks += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
        quotes += c == '"' ? 1 : 0;
        return c == '>' || c == '<' || BreaksText(c);
    });
    if (hit >= 0 && m_buffer[static_cast<std::size_t>(hit - m_windowOffset)] == '>' &&
        blanks <= 2 * quotes)
        return hit + 1;
    return after;
}

std::int64_t CXmlTextScanner::FindRunEnd(std::int64_t start) {
    const bool controls = m_controlsBreakRuns;
    return findFirst(
        start, [controls](unsigned char c) { return c == '<' || (controls && BreaksText(c)); });
}

void CXmlTextScanner::CopyRange(std::int64_t start, std::int64_t length) {
    if (!m_file || start < 0 || length < 0)
        return;
    m_windowLength = 0;
    std::memset(m_buffer.get(), 0, kWindowSize);
    if (length < kWindowSize) {
        const std::int64_t n = length > 0 ? m_file->readAt(start, m_buffer.get(), length) : 0;
        if (n <= 0 || m_buffer[0] == 0)
            return;
    }
    if (m_output)
        m_output->writeBytes("\n", 1);
    const std::int64_t whole = length / kWindowSize;
    const std::int64_t rest = length % kWindowSize;
    for (std::int64_t w = 0; w < whole; ++w) {
        const std::int64_t n = m_file->readAt(start + w * kWindowSize, m_buffer.get(), kWindowSize);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
    if (rest > 0) {
        const std::int64_t n = m_file->readAt(start + length - rest, m_buffer.get(), rest);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
}

} // namespace mendora
