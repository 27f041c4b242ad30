#include "platform/TextModeFile.h"

#include <QFile>

#include <cstring>

namespace mendora::platform {

TextModeFile::~TextModeFile() {
    close();
}

bool TextModeFile::create(const QString& path) {
    close();
    m_failed = false;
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
    // Whole runs between line feeds go out in one call each.
    const char* p = data;
    const char* const end = data + len;
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* const stop = lf ? lf : end;
        const auto run = static_cast<size_t>(stop - p);
        if (run > 0 && std::fwrite(p, 1, run, m_file) != run)
            m_failed = true;
        if (!lf)
            break;
        if (std::fwrite("\r\n", 1, 2, m_file) != 2)
            m_failed = true;
        p = lf + 1;
    }
    return !m_failed;
}

bool TextModeFile::close() {
    if (!m_file)
        return !m_failed;
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    return !m_failed;
}

} // namespace mendora::platform
