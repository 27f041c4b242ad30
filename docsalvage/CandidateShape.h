#pragma once

#include <cstddef>
#include <cstdint>

namespace mendora {

// The picture formats whose first bytes the carving looks for.
enum class PictureFormat { Bmp, Jpeg, Tiff, Png, Gif };
inline constexpr std::size_t kPictureFormats = 5;

// The bytes of an input that a candidate's header is read from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies count bytes at offset into out; false when any of them lies outside the input.
    virtual bool Read(std::int64_t offset, unsigned char* out, std::size_t count) = 0;
};

// What the header of a candidate tells before anything of it is copied.
struct CandidateShape {
    // False when no decoder can take the bytes as a picture of their format.
    bool possible = false;
    // The bytes to copy, never more than the window: what the picture's structure reaches.
    std::int64_t length = 0;
    // The bytes that the checks walked over: a cost like that of copying them.
    std::int64_t examined = 0;
    // The pixels that the header claims, which a decoder allocates and fills; 0 when the checks
    // do not read them.
    std::int64_t pixels = 0;
    // False when the candidate's bytes could not hold that many pixels even coded as densely as
    // its format allows. Some decoders still make a picture of the claimed size out of a few
    // bytes, filling what is missing; what they make is not a picture that the input held.
    bool claimFits = true;
};

// Checks the structure of the candidate of the given format that starts at offset `at` of the
// source, before anything of it is decoded: a TIFF's directories and strips, a PNG's chunks to its
// end chunk with their checksums, a JPEG's segments to its end of image, a GIF's blocks to its
// trailer, a bitmap's sizes against the bytes. The check stops at the first byte that contradicts
// the format. `window` is what the candidate would hold without its structure (the rest of the
// input, at most the candidate bound); nothing past it is read. Where the structure tells where
// the picture ends, the length stops there; otherwise (a cut picture, run-length pixels) it is
// the whole window, so a picture always keeps every byte that its decoder could read.
CandidateShape ShapeCandidate(PictureFormat format, ByteSource& source, std::int64_t at,
                              std::int64_t window);

} // namespace mendora
