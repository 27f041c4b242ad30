// glib's headers use "signals" as a name, so they come before any Qt header that defines it.
#include <gsf/gsf.h>

#include "platform/StructuredStorage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora::platform {

namespace {

constexpr int kMaxPath = 260;
constexpr int kMaxNameUnits = 31;
constexpr std::int64_t kReadPiece = 65536;

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GsfPtr = std::unique_ptr<T, GObjectUnref>;

bool readTree(GsfInfile* in, StorageEntry& into) {
    const int n = gsf_infile_num_children(in);
    for (int i = 0; i < n; ++i) {
        GsfPtr<GsfInput> child(gsf_infile_child_by_index(in, i));
        if (!child)
            return false;
        auto entry = std::make_shared<StorageEntry>();
        entry->name = QString::fromUtf8(gsf_input_name(child.get()));
        entry->isStorage = gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        if (entry->isStorage) {
            guint8 clsid[16];
            if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), clsid))
                entry->classId = QByteArray(reinterpret_cast<const char*>(clsid), 16);
            if (!readTree(GSF_INFILE(child.get()), *entry))
                return false;
        } else {
            const gsf_off_t size = gsf_input_size(child.get());
            if (size < 0)
                return false;
            entry->data.resize(static_cast<qsizetype>(size));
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

bool writeTree(const StorageEntry& from, GsfOutfile* out) {
    for (const auto& entry : from.children) {
        const QByteArray name = entry->name.toUtf8();
        GsfPtr<GsfOutput> child(gsf_outfile_new_child(out, name.constData(), entry->isStorage));
        if (!child)
            return false;
        bool ok = true;
        if (entry->isStorage) {
            if (entry->classId.size() == 16)
                gsf_outfile_msole_set_class_id(
                    GSF_OUTFILE_MSOLE(child.get()),
                    reinterpret_cast<const guint8*>(entry->classId.constData()));
            ok = writeTree(*entry, GSF_OUTFILE(child.get()));
        } else if (!entry->data.isEmpty()) {
            ok = gsf_output_write(child.get(), static_cast<size_t>(entry->data.size()),
                                  reinterpret_cast<const guint8*>(entry->data.constData()));
        }
        if (!gsf_output_close(child.get()) || !ok)
            return false;
    }
    return true;
}

bool validName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxNameUnits)
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    return true;
}

bool writeAll(int fd, const guint8* data, std::int64_t len) {
    for (std::int64_t done = 0; done < len;) {
        const ssize_t w = ::pwrite(fd, data + done, static_cast<size_t>(len - done), done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += w;
    }
    return ::ftruncate(fd, len) == 0;
}

} // namespace

void StorageStream::seek(std::int64_t position) {
    if (isOpen() && position >= 0)
        m_position = position;
}

bool StorageStream::write(const void* data, std::int64_t len) {
    if (!isOpen() || len < 0)
        return false;
    if (len == 0)
        return true;
    try {
        QByteArray& bytes = m_entry->data;
        const std::int64_t end = m_position + len;
        if (end > bytes.size())
            bytes.resize(static_cast<qsizetype>(end));
        std::memcpy(bytes.data() + m_position, data, static_cast<size_t>(len));
        m_position = end;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void StorageStream::release() {
    if (m_entry)
        m_entry->open = false;
    m_entry.reset();
    m_position = 0;
}

bool StructuredStorage::open(const QString& path) {
    release();
    if (path.isEmpty() || path.size() >= kMaxPath)
        return false;
    initGsf();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    try {
        QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        std::int64_t got = 0;
        while (got < bytes.size()) {
            const ssize_t r =
                ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        bytes.truncate(static_cast<qsizetype>(got));

        GsfPtr<GsfInput> source(gsf_input_memory_new(
            reinterpret_cast<const guint8*>(bytes.constData()), bytes.size(), FALSE));
        GsfPtr<GsfInfile> in(source ? gsf_infile_msole_new(source.get(), nullptr) : nullptr);
        auto root = std::make_shared<StorageEntry>();
        root->isStorage = true;
        if (!in || !readTree(in.get(), *root)) {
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
    m_fd = fd;
    return true;
}

StorageResult StructuredStorage::openStream(const QString& name, StorageStream& stream) {
    stream.release();
    if (!isOpen())
        return StorageResult::Failed;
    for (const auto& entry : m_root->children) {
        if (entry->isStorage || entry->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (entry->open)
            return StorageResult::Failed;
        entry->open = true;
        stream.m_entry = entry;
        return StorageResult::Ok;
    }
    return StorageResult::NotFound;
}

StorageResult StructuredStorage::createStream(const QString& name, StorageStream& stream) {
    stream.release();
    if (!isOpen() || !validName(name))
        return StorageResult::Failed;
    auto entry = std::make_shared<StorageEntry>();
    entry->name = name;
    entry->open = true;
    auto& children = m_root->children;
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& e) {
        return e->name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (it != children.end()) {
        if ((*it)->open)
            return StorageResult::Failed;
        *it = entry;
    } else {
        children.push_back(entry);
    }
    stream.m_entry = std::move(entry);
    return StorageResult::Ok;
}

bool StructuredStorage::commit() {
    if (!isOpen())
        return false;
    GsfPtr<GsfOutput> sink(gsf_output_memory_new());
    GsfPtr<GsfOutfile> out(sink ? gsf_outfile_msole_new_full(sink.get(), 512, 64) : nullptr);
    if (!out)
        return false;
    if (m_root->classId.size() == 16)
        gsf_outfile_msole_set_class_id(
            GSF_OUTFILE_MSOLE(out.get()),
            reinterpret_cast<const guint8*>(m_root->classId.constData()));
    const bool written = writeTree(*m_root, out.get());
    // Closing the compound file lays out its sectors and closes the sink.
    if (!gsf_output_close(GSF_OUTPUT(out.get())) || !written)
        return false;
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    const gsf_off_t size = gsf_output_size(sink.get());
    return bytes && size > 0 && writeAll(m_fd, bytes, size);
}

void StructuredStorage::release() {
    if (m_fd >= 0) {
        ::close(m_fd); // also drops the flock
        m_fd = -1;
    }
    m_root.reset();
}

} // namespace mendora::platform
