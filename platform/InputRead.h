#pragma once

#include <QString>

#include <cstdint>
#include <sys/types.h>

namespace mendora::platform {

// Opens path with the given open(2) flags only when it names a regular file, links followed. A
// pipe, a device or a socket is refused without ever waiting on it, also one that took the
// file's place after an earlier check: the open itself does not block and the type is checked
// on what was opened. Returns the descriptor, which the caller owns, or -1.
int OpenRegularFile(const QString& path, int flags, mode_t createMode = 0600);

// Reads len bytes at offset of an open file. A stretch that cannot be read (a bad sector) comes
// back as zeros and is logged with its offset and error, and reading goes on after it, so what
// follows is still salvaged. Returns the count given, which is short only at the end of the
// file; -1 for a bad descriptor or arguments.
std::int64_t ReadInputAt(int fd, std::int64_t offset, void* buf, std::int64_t len);

// Copies a regular file into a new file, reading it as ReadInputAt does and keeping its
// permission bits. An existing target is never replaced; a copy cut short by a write error is
// removed. True when the copy is complete.
bool CopyInputFile(const QString& source, const QString& target);

// Test seam, for tests only: the positional read beneath ReadInputAt, so that a test can make a
// stretch of a file fail as a bad sector does. Returns the read it replaces; nullptr puts
// pread(2) back.
using PositionalRead = ssize_t (*)(int fd, void* buf, size_t count, off_t offset);
PositionalRead SetPositionalReadForTests(PositionalRead read);

} // namespace mendora::platform
