#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace mendora::platform {

// A regular file opened without sharing: the open takes an exclusive, non-blocking flock, so a
// file that another opener holds this way cannot be opened; a pipe, a device or a socket is
// refused without waiting on it. Reads are positional and served from a 64 KB read-ahead buffer,
// so reading a sector at a time does not cost a system call per sector.
class ExclusiveFile {
public:
    enum class Mode { Read, ReadWrite, CreateReadWrite };

    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;

    // CreateReadWrite creates the file or empties an existing one.
    bool open(const QString& path, Mode mode);
    // False when the close reports a write that did not reach the disk.
    bool close();
    bool isOpen() const { return m_fd >= 0; }

    // The file's real length as the file system reports it now.
    std::int64_t size() const;

    // Reads up to len bytes at offset; returns the count read (short at the end of the file,
    // -1 when not open). A stretch that cannot be read comes back as zeros and is logged, as
    // ReadInputAt does. Bytes beyond the count are left untouched.
    std::int64_t readAt(std::int64_t offset, void* buf, std::int64_t len);

    // Writes len bytes at offset; false when not all were written.
    bool writeAt(std::int64_t offset, const void* buf, std::int64_t len);
    // Appends at the end of what this object wrote or found.
    bool append(const void* buf, std::int64_t len);

private:
    void dropCache() { m_cacheLen = 0; }

    int m_fd = -1;
    std::vector<char> m_cache;
    std::int64_t m_cacheOffset = 0;
    std::int64_t m_cacheLen = 0;
};

} // namespace mendora::platform
