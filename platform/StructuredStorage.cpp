// glib's headers use "signals" as a name, so they come before any Qt header that defines it.
#include <gsf/gsf.h>

#include "platform/StructuredStorage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {

namespace {

// open compares this with path.size(), in UTF-16 units, and rejects 260 or more.
constexpr int kMaxPath = 260;
// createStream rejects a name longer than this, counted in UTF-16 units.
constexpr int kMaxNameUnits = 31;
// Streams are read, and spill files copied out, in pieces of at most 64 KiB.
constexpr std::int64_t kReadPiece = 65536;

// gsf_init runs once per process, even when several threads open storages at the same time.
void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// The deleter accepts null, so a GsfPtr can hold the result of a gsf call that failed.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GsfPtr = std::unique_ptr<T, GObjectUnref>;

// No stream of a sound compound file is longer than the file itself.
bool readTree(GsfInfile* in, StorageEntry& into, gsf_off_t fileSize) {
    // Each child reference is released by its GsfPtr at the end of its iteration. A storage's
    // whole subtree is read before the next sibling.
    const int n = gsf_infile_num_children(in);
    for (int i = 0; i < n; ++i) {
        GsfPtr<GsfInput> child(gsf_infile_child_by_index(in, i));
        if (!child)
            return false;
        auto entry = std::make_shared<StorageEntry>();
        entry->name = QString::fromUtf8(gsf_input_name(child.get()));
        // A negative child count marks a stream, so only storages recurse.
        entry->isStorage = gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        if (entry->isStorage) {
            // classId stays empty when gsf reports no class id, and writeTree then sets none for
            // this storage.
            guint8 clsid[16];
            if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), clsid))
                entry->classId = QByteArray(reinterpret_cast<const char*>(clsid), 16);
            if (!readTree(GSF_INFILE(child.get()), *entry, fileSize))
                return false;
        } else {
            const gsf_off_t size = gsf_input_size(child.get());
            // A size read from a damaged header is rejected before resize. For example, a 4 KiB
            // file claiming a 1 GiB stream fails here instead of allocating.
            if (size < 0 || size > fileSize)
                return false;
            entry->data.resize(static_cast<qsizetype>(size));
            // For example, a 150000-byte stream is read as 65536, 65536 and 18928 bytes.
            for (gsf_off_t done = 0; done < size;) {
                const auto piece =
                    static_cast<size_t>(std::min<gsf_off_t>(kReadPiece, size - done));
                if (!gsf_input_read(child.get(), piece,
                                    reinterpret_cast<guint8*>(entry->data.data()) + done))
                    return false;
                done += static_cast<gsf_off_t>(piece);
            }
        }
        into.children.push_back(std::move(entry));
    }
    return true;
}

bool writeStream(const StorageEntry& entry, GsfOutput* out) {
    // A stream never written since open goes out straight from memory. An empty one writes
    // nothing, but its child is still created and closed by writeTree.
    if (!entry.spill)
        return entry.data.isEmpty() ||
               gsf_output_write(out, static_cast<size_t>(entry.data.size()),
                                reinterpret_cast<const guint8*>(entry.data.constData()));
    QTemporaryFile& file = *entry.spill;
    // After writes the spill file's position is at its end, so it is rewound before it is copied.
    if (!file.seek(0))
        return false;
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!gsf_output_write(out, static_cast<size_t>(got),
                              reinterpret_cast<const guint8*>(piece.constData())))
            return false;
    }
}

bool writeTree(const StorageEntry& from, GsfOutfile* out) {
    for (const auto& entry : from.children) {
        const QByteArray name = entry->name.toUtf8();
        // The third argument tells gsf whether the child is a storage or a stream.
        GsfPtr<GsfOutput> child(gsf_outfile_new_child(out, name.constData(), entry->isStorage));
        if (!child)
            return false;
        bool ok = true;
        if (entry->isStorage) {
            // Only a 16-byte class id is written; an empty one leaves the storage without one.
            if (entry->classId.size() == 16)
                gsf_outfile_msole_set_class_id(
                    GSF_OUTFILE_MSOLE(child.get()),
                    reinterpret_cast<const guint8*>(entry->classId.constData()));
            ok = writeTree(*entry, GSF_OUTFILE(child.get()));
        } else {
            ok = writeStream(*entry, child.get());
        }
        // The child is closed even when its content failed, and either failure fails the whole
        // tree.
        if (!gsf_output_close(child.get()) || !ok)
            return false;
    }
    return true;
}

// Empty names, names over 31 units, and names holding '/', '\\', ':' or '!' are refused.
bool validName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxNameUnits)
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    return true;
}

} // namespace

// A negative position is ignored. A position past the end is allowed, and the next write fills the
// gap.
void StorageStream::seek(std::int64_t position) {
    if (isOpen() && position >= 0)
        m_position = position;
}

bool StorageStream::write(const void* data, std::int64_t len) {
    if (!isOpen() || len < 0)
        return false;
    // A zero-length write succeeds without moving the stream to a spill file.
    if (len == 0)
        return true;
    StorageEntry& entry = *m_entry;
    // On the first write the stream's current bytes are copied into a temporary file in the
    // compound file's folder. From then on the spill holds the whole stream and data stays empty.
    if (!entry.spill) {
        auto spill = std::make_unique<QTemporaryFile>(m_folder + QStringLiteral("/stream-XXXXXX"));
        if (!spill->open() || spill->write(entry.data) != entry.data.size())
            return false;
        entry.spill = std::move(spill);
        entry.data.clear();
    }
    // Seeking past the end and writing leaves zeros in between, as the stream grows.
    if (!entry.spill->seek(m_position) ||
        entry.spill->write(static_cast<const char*>(data), len) != len)
        return false;
    // The position moves past the bytes just written, so consecutive writes append.
    m_position += len;
    return true;
}

// Clearing the flag lets openStream and createStream hand the entry out again. The reset drops
// only this handle's share; the tree keeps its own.
void StorageStream::release() {
    if (m_entry)
        m_entry->open = false;
    m_entry.reset();
    m_position = 0;
}

// Any previous file is released first, so a failed open leaves the object closed rather than still
// holding the old file.
bool StructuredStorage::open(const QString& path) {
    release();
    if (path.isEmpty() || path.size() >= kMaxPath)
        return false;
    initGsf();
    const QByteArray name = QFile::encodeName(path);
    // Read-write access is needed because commit writes the compound file back through this
    // descriptor.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // With LOCK_NB, a file already locked by another opener fails at once instead of waiting.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    try {
        // The whole file is read into memory. A size too large to allocate ends in bad_alloc,
        // which is caught below and returns false.
        QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        std::int64_t got = 0;
        while (got < bytes.size()) {
            // Each pread starts at the byte count read so far. A return of zero or an error ends
            // the loop, and the buffer is cut to what was read.
            const ssize_t r =
                ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        bytes.truncate(static_cast<qsizetype>(got));

        // With FALSE the memory input does not free bytes. readTree copies every stream out, so
        // nothing refers to the buffer after this block.
        GsfPtr<GsfInput> source(gsf_input_memory_new(
            reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(), FALSE));
        GsfPtr<GsfInfile> in(source ? gsf_infile_msole_new(source.get(), nullptr) : nullptr);
        auto root = std::make_shared<StorageEntry>();
        root->isStorage = true;
        // On failure m_root stays empty and the descriptor is closed, so isOpen() stays false.
        if (!in || !readTree(in.get(), *root, bytes.size())) {
            ::close(fd);
            return false;
        }
        guint8 clsid[16];
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in.get()), clsid))
            root->classId = QByteArray(reinterpret_cast<const char*>(clsid), 16);
        m_root = std::move(root);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    // The descriptor is stored only on success, and isOpen() depends on it alone.
    m_fd = fd;
    m_folder = QFileInfo(path).absolutePath();
    return true;
}

// The entry is marked open and shared with the handle. The handle gets the folder its spill file
// will go into.
StorageResult StructuredStorage::attach(const std::shared_ptr<StorageEntry>& entry,
                                        StorageStream& stream) {
    entry->open = true;
    stream.m_entry = entry;
    stream.m_folder = m_folder;
    return StorageResult::Ok;
}

StorageResult StructuredStorage::openStream(const QString& name, StorageStream& stream) {
    stream.release();
    if (!isOpen())
        return StorageResult::Failed;
    // Only direct children of the root are searched, and a storage with a matching name is
    // skipped.
    for (const auto& entry : m_root->children) {
        if (entry->isStorage || entry->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Only one handle per stream at a time: a second open fails until the first is released.
        if (entry->open)
            return StorageResult::Failed;
        return attach(entry, stream);
    }
    return StorageResult::NotFound;
}

StorageResult StructuredStorage::createStream(const QString& name, StorageStream& stream) {
    stream.release();
    if (!isOpen() || !validName(name))
        return StorageResult::Failed;
    auto entry = std::make_shared<StorageEntry>();
    entry->name = name;
    auto& children = m_root->children;
    // Matching ignores case, so creating "Data" replaces "DATA". A storage of that name is
    // replaced with its whole subtree.
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& e) {
        return e->name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (it != children.end()) {
        // An element still held by a handle is never replaced.
        if ((*it)->open)
            return StorageResult::Failed;
        *it = entry;
    } else {
        children.push_back(entry);
    }
    return attach(entry, stream);
}

bool StructuredStorage::commit() {
    if (!isOpen())
        return false;
    // Everything was read on open, so the compound file is written over the file in place,
    // through a second descriptor that shares the lock.
    const int fd = ::dup(m_fd);
    // stdio gets a duplicate descriptor, so fclose below closes only the copy. m_fd stays open and
    // keeps the lock.
    FILE* file = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = false;
    gsf_off_t size = 0;
    {
        // The last argument keeps the FILE open after the sink closes, so it can be flushed and
        // closed here.
        GsfPtr<GsfOutput> sink(gsf_output_stdio_new_FILE("", file, TRUE));
        // The compound file is written with 512-byte sectors and 64-byte small blocks.
        GsfPtr<GsfOutfile> out(sink ? gsf_outfile_msole_new_full(sink.get(), 512, 64) : nullptr);
        if (out) {
            if (m_root->classId.size() == 16)
                gsf_outfile_msole_set_class_id(
                    GSF_OUTFILE_MSOLE(out.get()),
                    reinterpret_cast<const guint8*>(m_root->classId.constData()));
            const bool written = writeTree(*m_root, out.get());
            // Closing the compound file lays out its sectors and closes the sink.
            ok = gsf_output_close(GSF_OUTPUT(out.get())) && written;
            // The size is taken after close, once the sectors are laid out, so it is the full
            // length of the new compound file.
            size = gsf_output_size(sink.get());
        }
    }
    // A failed flush fails the commit even when every write succeeded. The FILE is closed either
    // way.
    ok = std::fflush(file) == 0 && ok;
    std::fclose(file);
    // A shorter result must not keep the old file's tail.
    return ok && size > 0 && ::ftruncate(m_fd, size) == 0;
}

// Closing drops the flock. Resetting m_root frees the tree unless a stream handle still shares an
// entry of it.
void StructuredStorage::release() {
    if (m_fd >= 0) {
        ::close(m_fd); // also drops the flock
        m_fd = -1;
    }
    m_root.reset();
}

} // namespace mendora::platform
