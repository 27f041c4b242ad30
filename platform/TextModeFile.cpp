#include "platform/TextModeFile.h"

#include <QFile>

namespace mendora::platform {

TextModeFile::~TextModeFile() { close(); }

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
    for (qsizetype i = 0; i < len; ++i) {
        if (data[i] == '\n' && std::fputc('\r', m_file) == EOF)
            m_failed = true;
        if (std::fputc(static_cast<unsigned char>(data[i]), m_file) == EOF)
            m_failed = true;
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
