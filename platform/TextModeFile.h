#pragma once

#include <QString>

#include <cstdio>

namespace mendora::platform {

// A file written in text mode: each character goes out as one byte and each LF as CR LF.
// Output is buffered; the file is flushed and closed on destruction.
class TextModeFile {
public:
    TextModeFile() = default;
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    // Creates the file or empties an existing one.
    bool create(const QString& path);
    bool isOpen() const { return m_file != nullptr; }
    // Writes the characters up to the first one above 255, which ends the piece. False on a
    // write error.
    bool write(const QString& text);
    // Writes 8-bit bytes, turning LF into CR LF.
    bool writeBytes(const char* data, qsizetype len);
    bool close();

private:
    std::FILE* m_file = nullptr;
    bool m_failed = false;
};

} // namespace mendora::platform
