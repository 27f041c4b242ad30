/*
 * Writes text through a buffered stdio file with each LF written as CR LF. write puts out each
 * character's code as one byte, and writeBytes copies raw bytes through a 32 KiB stage. Any failed
 * write, flush or close sets a flag that stays until the next create, so close reports whether
 * anything went wrong.
 */
#include "platform/TextModeFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace mendora::platform {

TextModeFile::~TextModeFile() {
    close();
}

bool TextModeFile::create(const QString& path) {
    close();
    m_failed = false;
    // The "e" in the mode sets close-on-exec on the descriptor.
    m_file = std::fopen(QFile::encodeName(path).constData(), "wbe");
    if (m_file)
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    return m_file != nullptr;
}

bool TextModeFile::write(const QString& text) {
    if (!m_file)
        return false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c > 255)
            break;
        if (c == u'\n' && std::fputc('\r', m_file) == EOF)
            m_failed = true;
        if (std::fputc(static_cast<int>(c), m_file) == EOF)
            m_failed = true;
    }
    return !m_failed;
}

bool TextModeFile::writeBytes(const char* data, qsizetype len) {
    if (!m_file)
        return false;
    // The bytes with CR LF for LF are staged and handed on in large pieces.
    constexpr size_t kStage = 1 << 15;
    char stage[kStage];
    size_t used = 0;
    auto flush = [&] {
        if (used > 0 && std::fwrite(stage, 1, used, m_file) != used)
            m_failed = true;
        used = 0;
    };
    const char* p = data;
    const char* const end = data + len;
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* const stop = lf ? lf : end;
        while (p < stop) {
            if (used == kStage)
                flush();
            // Each copy takes as much of the run before the next LF as fits. For example, 40000
            // bytes without an LF go as 32768, a flush, then 7232.
            const size_t n = std::min(static_cast<size_t>(stop - p), kStage - used);
            std::memcpy(stage + used, p, n);
            used += n;
            p += n;
        }
        if (!lf)
            break;
        // Two free bytes are needed, so a CR LF pair is never split across flushes.
        if (used + 2 > kStage)
            flush();
        stage[used++] = '\r';
        stage[used++] = '\n';
        p = lf + 1;
    }
    flush();
    return !m_failed;
}

bool TextModeFile::close() {
    // A second close returns the same flag as the first.
    if (!m_file)
        return !m_failed;
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    return !m_failed;
}

} // namespace mendora::platform
