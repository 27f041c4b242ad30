#include "packagesalvage/CXmlTextScanner.h"

#include <cstring>

namespace mendora {

CXmlTextScanner::CXmlTextScanner(platform::ExclusiveFile* file, platform::TextModeFile* output)
    : m_file(file), m_output(output), m_buffer(new unsigned char[kWindowSize]) {}

CXmlTextScanner::~CXmlTextScanner() = default;

std::int32_t CXmlTextScanner::FindByte(unsigned char value, std::int32_t start) {
    if (!m_file || start < 0)
        return -1;
    const std::int64_t length = m_file->size();
    std::int64_t pos = start;
    if (pos >= length)
        return -1;
    if (pos >= m_windowOffset && pos < m_windowOffset + m_windowLength) {
        const std::int64_t skip = pos - m_windowOffset;
        const void* hit = std::memchr(m_buffer.get() + skip, value,
                                      static_cast<std::size_t>(m_windowLength - skip));
        if (hit)
            return static_cast<std::int32_t>(
                m_windowOffset + (static_cast<const unsigned char*>(hit) - m_buffer.get()));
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
        const void* hit = std::memchr(m_buffer.get(), value, static_cast<std::size_t>(n));
        if (hit)
            return static_cast<std::int32_t>(
                pos + (static_cast<const unsigned char*>(hit) - m_buffer.get()));
        pos += n;
    }
    return -1;
}

void CXmlTextScanner::CopyRange(std::int32_t start, std::int32_t length) {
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
    const std::int32_t whole = length / kWindowSize;
    const std::int32_t rest = length % kWindowSize;
    for (std::int32_t w = 0; w < whole; ++w) {
        const std::int64_t offset =
            static_cast<std::int64_t>(start) + std::int64_t(w) * kWindowSize;
        const std::int64_t n = m_file->readAt(offset, m_buffer.get(), kWindowSize);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
    if (rest > 0) {
        const std::int64_t n =
            m_file->readAt(std::int64_t(start) + length - rest, m_buffer.get(), rest);
        if (n > 0 && m_output)
            m_output->writeBytes(reinterpret_cast<const char*>(m_buffer.get()), n);
    }
}

} // namespace mendora
