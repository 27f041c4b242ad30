/*
 * Wraps minizip's ordinary 64-bit file functions: writes and closes pass through to them, and a
 * short write or a failing close sets a flag that stays set.
 */
#include "packagesalvage/WatchedZipFile.h"

namespace mendora {

WatchedZipFile::WatchedZipFile() {
    fill_fopen64_filefunc(&m_plain);
    // The copy keeps every other function; opaque becomes this, so the plain functions are called
    // with m_plain.opaque instead.
    m_watched = m_plain;
    m_watched.zwrite_file = &WatchedZipFile::write;
    m_watched.zclose_file = &WatchedZipFile::close;
    m_watched.opaque = this;
}

uLong ZCALLBACK WatchedZipFile::write(voidpf opaque, voidpf stream, const void* buf, uLong size) {
    auto* self = static_cast<WatchedZipFile*>(opaque);
    const uLong written = self->m_plain.zwrite_file(self->m_plain.opaque, stream, buf, size);
    if (written != size)
        self->m_failed = true;
    return written;
}

int ZCALLBACK WatchedZipFile::close(voidpf opaque, voidpf stream) {
    auto* self = static_cast<WatchedZipFile*>(opaque);
    const int result = self->m_plain.zclose_file(self->m_plain.opaque, stream);
    if (result != 0)
        self->m_failed = true;
    return result;
}

} // namespace mendora
