#pragma once

#include <QString>

#include <cstdint>

namespace mendora::test {

// For its life, makes reads of one file fail with EIO wherever a read touches [from, to), as a
// bad sector does: a device fails a whole request that reaches a bad sector, not just its part.
// Every other file reads as usual. One at a time.
class UnreadableStretch {
public:
    UnreadableStretch(const QString& path, std::int64_t from, std::int64_t to);
    ~UnreadableStretch();
    UnreadableStretch(const UnreadableStretch&) = delete;
    UnreadableStretch& operator=(const UnreadableStretch&) = delete;

    // Reads of the file that failed so far.
    int failedReads() const;
};

} // namespace mendora::test
