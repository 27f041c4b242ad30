#pragma once

#include "platform/ExclusiveFile.h"
#include "platform/TextModeFile.h"

#include <cstdint>
#include <memory>

namespace mendora {

// Searches and copies byte ranges of a file in 64 KB windows. Neither file is owned.
class CXmlTextScanner {
public:
    CXmlTextScanner(platform::ExclusiveFile* file, platform::TextModeFile* output);
    virtual ~CXmlTextScanner();
    CXmlTextScanner(const CXmlTextScanner&) = delete;
    CXmlTextScanner& operator=(const CXmlTextScanner&) = delete;

    // Offset of the first byte equal to value at or after start; -1 when there is none.
    std::int32_t FindByte(unsigned char value, std::int32_t start);
    // Writes a line end and the bytes of [start, start + length) to the output; a run shorter
    // than a window that is empty or starts with a zero byte writes nothing.
    void CopyRange(std::int32_t start, std::int32_t length);

    static constexpr std::int32_t kWindowSize = 65536;

private:
    platform::ExclusiveFile* m_file;
    platform::TextModeFile* m_output;
    std::unique_ptr<unsigned char[]> m_buffer;
    // The window last read by FindByte: a search that starts inside it looks there first instead
    // of reading the same bytes again.
    std::int64_t m_windowOffset = 0;
    std::int64_t m_windowLength = 0;
};

} // namespace mendora
