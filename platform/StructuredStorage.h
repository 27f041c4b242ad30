#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <vector>

namespace mendora::platform {

// What an open or a create of a stream gives back.
enum class StorageResult { Ok, NotFound, Failed };

// One element of a compound file as the storage holds it in memory.
struct StorageEntry {
    QString name;
    bool isStorage = false;
    // A stream as read, until its first write moves it to a scratch file beside the compound
    // file, so that salvaged streams of any size never have to fit in memory.
    QByteArray data;
    std::unique_ptr<QTemporaryFile> spill;
    QByteArray classId;                                  // storages only: 16 bytes or empty
    std::vector<std::shared_ptr<StorageEntry>> children; // storages only
    bool open = false;                                   // a stream handle holds it
};

// A stream of a StructuredStorage, opened or created through it. Writes go at the current
// position; writing past the end grows the stream, nothing ever shortens it.
class StorageStream {
public:
    StorageStream() = default;
    ~StorageStream() { release(); }
    StorageStream(const StorageStream&) = delete;
    StorageStream& operator=(const StorageStream&) = delete;

    bool isOpen() const { return static_cast<bool>(m_entry); }
    void seek(std::int64_t position);
    bool write(const void* data, std::int64_t len);
    // The data already belongs to the storage; its own commit puts it on disk.
    bool commit() { return isOpen(); }
    void release();

private:
    friend class StructuredStorage;
    std::shared_ptr<StorageEntry> m_entry;
    QString m_folder; // where the scratch file goes
    std::int64_t m_position = 0;
};

// A compound file opened for reading and writing with exclusive access (an exclusive flock held
// until release). The whole tree is read on open; commit writes it back in place as a compound
// file with 512-byte sectors, keeping every stream and storage and their class ids. Releasing
// without a commit leaves the file as it was.
class StructuredStorage {
public:
    StructuredStorage() = default;
    ~StructuredStorage() { release(); }
    StructuredStorage(const StructuredStorage&) = delete;
    StructuredStorage& operator=(const StructuredStorage&) = delete;

    // False when the path has 260 characters or more, the file is held by another exclusive
    // opener, or it is not a compound file.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }

    // A stream of the root storage by name (compared without regard to case, as compound files
    // do). NotFound when there is none; Failed when the stream is open already.
    StorageResult openStream(const QString& name, StorageStream& stream);
    // A new, empty stream that replaces any element of that name.
    StorageResult createStream(const QString& name, StorageStream& stream);

    bool commit();
    void release();

private:
    StorageResult attach(const std::shared_ptr<StorageEntry>& entry, StorageStream& stream);

    int m_fd = -1;
    QString m_folder;
    std::shared_ptr<StorageEntry> m_root;
};

} // namespace mendora::platform
