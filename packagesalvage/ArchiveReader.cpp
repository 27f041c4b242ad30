/*
 * Lets minizip read an archive through a 64 KB buffered file layer. openStream makes a ReadStream
 * over an ExclusiveFile that shares the caller's window vector. readStream serves bytes from that
 * window, or reads large requests straight from the file. Seek and tell only move a logical
 * position, so seeking costs no file access. A failed read sets a flag that minizip polls through
 * streamError. closeStream deletes the stream that openStream made.
 */
#include "packagesalvage/ArchiveReader.h"

#include "platform/ExclusiveFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mendora {

namespace {

constexpr std::int64_t kWindow = 65536;

// The reader looks for the end records by stepping backwards from the end of the file in small
// pieces, so the window is aligned to 64 KB rather than read ahead from wherever a read starts.
struct ReadStream {
    explicit ReadStream(std::vector<char>& buffer) : window(buffer) {
        // Sizing the buffer here allocates it once, on the first archive; later streams reuse it
        // as it stands.
        if (window.size() != static_cast<std::size_t>(kWindow))
            window.assign(static_cast<std::size_t>(kWindow), 0);
    }

    platform::ExclusiveFile file;
    std::int64_t position = 0;
    bool failed = false;
    std::vector<char>& window;
    std::int64_t windowStart = 0;
    std::int64_t windowLength = 0;

    std::int64_t read(char* out, std::int64_t len) {
        std::int64_t done = 0;
        while (done < len) {
            const std::int64_t pos = position + done;
            // The window holds [windowStart, windowStart + windowLength), so a position inside it
            // is copied without a file read.
            if (pos >= windowStart && pos < windowStart + windowLength) {
                const std::int64_t n = std::min(len - done, windowStart + windowLength - pos);
                std::memcpy(out + done, window.data() + (pos - windowStart),
                            static_cast<std::size_t>(n));
                done += n;
                continue;
            }
            // A request of a whole window or more gains nothing from buffering and is read
            // directly; 0 bytes means end of file.
            if (len - done >= kWindow) {
                const std::int64_t n = file.readAt(pos, out + done, len - done);
                if (n < 0)
                    return -1;
                if (n == 0)
                    break;
                done += n;
                continue;
            }
            // The window starts at a 64 KB boundary: for position 70000 it is 65536, and the byte
            // wanted sits 4464 bytes in.
            const std::int64_t start = pos - pos % kWindow;
            const std::int64_t n = file.readAt(start, window.data(), kWindow);
            windowStart = start;
            // Clearing the length on a failed read keeps stale bytes of an earlier window from
            // being served.
            windowLength = n > 0 ? n : 0;
            if (n < 0)
                return -1;
            // A short last window that ends at or before pos means end of file, so fewer than len
            // bytes are returned.
            if (pos >= start + windowLength)
                break;
        }
        return done;
    }
};

voidpf ZCALLBACK openStream(voidpf opaque, const void* filename, int mode) {
    // Only plain read mode is served, so opening for writing or creation fails and unzOpen2_64
    // returns null.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // The opaque pointer is the window vector that OpenArchiveForReading put in the function
    // table.
    auto* stream = new ReadStream(*static_cast<std::vector<char>*>(opaque));
    const QString path = QFile::decodeName(static_cast<const char*>(filename));
    if (!stream->file.open(path, platform::ExclusiveFile::Mode::Read)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

uLong ZCALLBACK readStream(voidpf, voidpf s, void* buf, uLong size) {
    auto* stream = static_cast<ReadStream*>(s);
    const std::int64_t n = stream->read(static_cast<char*>(buf), static_cast<std::int64_t>(size));
    if (n < 0) {
        stream->failed = true;
        return 0;
    }
    // The position advances only by bytes delivered; on failure it stays put, and the read reports
    // 0.
    stream->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf s) {
    return static_cast<ZPOS64_T>(static_cast<ReadStream*>(s)->position);
}

long ZCALLBACK seekStream(voidpf, voidpf s, ZPOS64_T offset, int origin) {
    auto* stream = static_cast<ReadStream*>(s);
    std::int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = stream->file.size();
        break;
    default:
        return -1;
    }
    // A seek is not checked against the file size; a later read past the end delivers nothing.
    const std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0)
        return -1;
    stream->position = target;
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf s) {
    delete static_cast<ReadStream*>(s);
    return 0;
}

int ZCALLBACK streamError(voidpf, voidpf s) {
    return static_cast<ReadStream*>(s)->failed ? 1 : 0;
}

} // namespace

unzFile OpenArchiveForReading(const QString& path, std::vector<char>& window) {
    zlib_filefunc64_def functions{openStream, readStream,  writeStream, tellStream,
                                  seekStream, closeStream, streamError, &window};
    const QByteArray native = QFile::encodeName(path);
    return unzOpen2_64(native.constData(), &functions);
}

} // namespace mendora
