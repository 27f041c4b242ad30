#pragma once

#include <minizip/ioapi.h>

namespace mendora {

// The file functions of an archive that minizip writes, the ordinary ones with every write and
// close watched: minizip's own results miss a write that the buffered file took in and could
// not put on the disk later, and a full disk must never leave a cut archive that passes for a
// whole one.
class WatchedZipFile {
public:
    WatchedZipFile();
    WatchedZipFile(const WatchedZipFile&) = delete;
    WatchedZipFile& operator=(const WatchedZipFile&) = delete;

    // For zipOpen2_64; valid while this object lives.
    zlib_filefunc64_def* functions() { return &m_watched; }
    // True once a write stored fewer bytes than it was given, or a close failed.
    bool failed() const { return m_failed; }

private:
    static uLong ZCALLBACK write(voidpf opaque, voidpf stream, const void* buf, uLong size);
    static int ZCALLBACK close(voidpf opaque, voidpf stream);

    zlib_filefunc64_def m_plain{};
    zlib_filefunc64_def m_watched{};
    bool m_failed = false;
};

} // namespace mendora
