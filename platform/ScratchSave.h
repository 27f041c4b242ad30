#pragma once

#include <QString>

#include <cstdint>

namespace mendora::platform {

// What taking a target's name does to a file that already has it.
enum class ExistingTarget { Replace, Keep };

// Renames within one file system. With Keep an existing target stays as it is and the rename
// fails with EEXIST, also on a file system that cannot rename without replacing. Returns 0, or
// the error (EXDEV when the two names lie on different file systems).
int RenameFile(const QString& from, const QString& to, ExistingTarget existing);

// A save that takes its final name only when every byte of it was written: the bytes go to a
// new scratch file in the target's folder (so that taking the final name is a rename within one
// file system), and commit() renames it onto the target. A save that is not committed, or whose
// write, close or rename fails, leaves nothing behind: a cut document under the user's name is
// worse than none, since nothing tells it apart from a whole one.
class ScratchSave {
public:
    explicit ScratchSave(const QString& target);
    ~ScratchSave();
    ScratchSave(const ScratchSave&) = delete;
    ScratchSave& operator=(const ScratchSave&) = delete;

    // Creates the scratch file; false (with the reason) when the folder takes no new file.
    bool begin();
    // Appends bytes; false from the first write that fails (a full disk, a file size limit), and
    // every later write and the commit fail too.
    bool write(const char* data, std::int64_t length);
    // Closes the scratch file and renames it onto the target; a file of that name is replaced,
    // or with Keep left as it is and the commit fails.
    bool commit(ExistingTarget existing = ExistingTarget::Replace);

    // Why the save failed; "" while it has not.
    const QString& failure() const { return m_failure; }
    const QString& scratchPath() const { return m_scratch; }
    std::int64_t written() const { return m_written; }

private:
    void fail(const QString& what, int error);
    void discard();

    QString m_target;
    QString m_scratch;
    QString m_failure;
    int m_fd = -1;
    std::int64_t m_written = 0;
    bool m_committed = false;
};

} // namespace mendora::platform
