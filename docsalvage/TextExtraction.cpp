#include "docsalvage/TextExtraction.h"

#include "platform/AnsiCodePage.h"
#include "platform/TextModeFile.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace mendora {

namespace {

constexpr int kNonTextFirst = 56;
constexpr int kNonTextLast = 400;
constexpr unsigned char kNonTextLow = 0xB1;
constexpr unsigned char kNonTextCount = 0xE0 - 0xB1 + 1;
constexpr unsigned char kNarrowTop = 175;
constexpr std::array<char16_t, 12> kMarker = {u'~', u'v', u'a', u'r', u'n', u'o',
                                              u'^', u'@', u'2', u'0', u'4', u'~'};

// What the cleaning makes of each byte; 7 depends on the byte after it and is handled apart.
constexpr std::array<unsigned char, 256> makeCleanTable() {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const bool kept =
            b == 0 || b == 9 || b == 10 || b == 11 || b == 13 || (b >= 32 && b <= 126);
        t[b] = kept ? static_cast<unsigned char>(b) : 32;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kClean = makeCleanTable();

// Sixteen bytes at a time where the rule is the same for every byte; GCC and Clang lower these
// vector types to SIMD on any target.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 load16(const unsigned char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Bytes16 splat(unsigned char b) {
    return Bytes16{} + b;
}

bool anyLane(Bytes16 v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Cleans len bytes; the byte after them counts as zero, as the work buffer's padding is. src and
// out may be the same buffer: each byte is read before it is written.
template <typename Out> void cleanRunScalar(const unsigned char* src, int len, Out* out) {
    for (int i = 0; i < len; ++i) {
        const unsigned char b = src[i];
        if (b != 7) {
            out[i] = kClean[b];
        } else if (i + 1 < len && src[i + 1] == 7) {
            out[i] = 10;
            out[i + 1] = 7; // the second 7 is kept and not looked at again
            ++i;
        } else {
            out[i] = 9;
        }
    }
}

// The same into bytes; without a 7 every byte is cleaned on its own, sixteen at a time.
void cleanRun(const unsigned char* src, int len, unsigned char* out) {
    if (std::memchr(src, 7, static_cast<size_t>(len))) {
        cleanRunScalar(src, len, out);
        return;
    }
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        const Bytes16 b = load16(src + i);
        const Bytes16 kept =
            (b == 0) | (b == 9) | (b == 10) | (b == 11) | (b == 13) | ((b - splat(32)) < splat(95));
        const Bytes16 cleaned = (b & kept) | (splat(32) & ~kept);
        std::memcpy(out + i, &cleaned, sizeof cleaned);
    }
    for (; i < len; ++i)
        out[i] = kClean[src[i]];
}

bool isNonText(const unsigned char* s) {
    // 56..400 as 21 vectors from 56 and one more ending at 400.
    Bytes16 hit{};
    for (int i = kNonTextFirst; i + 16 <= kNonTextLast + 1; i += 16)
        hit |= (load16(s + i) - splat(kNonTextLow)) < splat(kNonTextCount);
    hit |= (load16(s + kNonTextLast - 15) - splat(kNonTextLow)) < splat(kNonTextCount);
    return anyLane(hit);
}

bool isNarrow(unsigned char b) {
    return static_cast<unsigned char>(b - 1) < kNarrowTop;
}

int narrowCount(const unsigned char* s) {
    // Each lane counts at most 32 hits, well inside a byte.
    Bytes16 count{};
    for (int i = 0; i < kSubBlockSize; i += 16)
        count -= (load16(s + i) - splat(1)) < splat(kNarrowTop);
    int total = 0;
    for (int lane = 0; lane < 16; ++lane)
        total += count[lane];
    return total;
}

// Length of the 8-bit reading of a sub-block followed by zeros.
int eightBitLength(const unsigned char* s) {
    const void* zero = std::memchr(s, 0, kSubBlockSize);
    return zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - s) : kSubBlockSize;
}

// Length of the UTF-16 reading of a sub-block followed by a zero pair: four pairs at a time.
int utf16Length(const unsigned char* s) {
    constexpr std::uint64_t kLow = 0x0001000100010001ull;
    constexpr std::uint64_t kHigh = 0x8000800080008000ull;
    for (int i = 0; i < kSubBlockSize; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + i, sizeof v);
        v = qFromLittleEndian(v);
        const std::uint64_t zeroPairs = (v - kLow) & ~v & kHigh;
        if (zeroPairs)
            return i / 2 + __builtin_ctzll(zeroPairs) / 16;
    }
    return kSubBlockSize / 2;
}

char16_t pairAt(const unsigned char* s, int at) {
    return static_cast<char16_t>(s[at] | (s[at + 1] << 8));
}

// Where the piece of a sub-block lies: 8-bit pieces hold only bytes below 128, for which the
// ANSI code page is plain ASCII; a UTF-16 piece holds any character.
struct Piece {
    int length = 0;
    bool wide = false;
};

// The piece of one sub-block into narrow or wide (room for 512 each). Only the winning reading
// is built: the cleaning never makes or removes a zero byte, so the lengths of the 8-bit
// readings are known before any cleaning.
Piece blockPiece(const unsigned char* s, int mode, unsigned char* narrow, char16_t* wide) {
    if (IsUniformBlock(s))
        return {};
    if (isNonText(s)) {
        if (mode == 0)
            return {};
        unsigned char work[kWorkBufferSize];
        std::memcpy(work, s, kSubBlockSize);
        work[kSubBlockSize] = work[kSubBlockSize + 1] = 0;
        ExtractPrintableRuns(work);
        const int n = eightBitLength(work);
        std::memcpy(narrow, work, static_cast<size_t>(n));
        return {n, false};
    }
    const int lenW = utf16Length(s);
    const int lenN = eightBitLength(s);
    const int lenF = narrowCount(s);
    if (lenF > lenN && lenF > lenW) {
        unsigned char packed[kSubBlockSize];
        int k = 0;
        for (int i = 0; i < kSubBlockSize; ++i) {
            packed[k] = s[i];
            k += isNarrow(s[i]);
        }
        cleanRun(packed, k, narrow);
        return {k, false};
    }
    if (lenW > lenN) {
        for (int j = 0; j < lenW; ++j)
            wide[j] = pairAt(s, 2 * j);
        return {lenW, true};
    }
    cleanRun(s, lenN, narrow);
    return {lenN, false};
}

// Takes ']' and backspaces out, then every "~varno^@204~" in one left-to-right pass.
template <typename Char> int scrubPiece(Char* s, int n) {
    int w = 0;
    for (int i = 0; i < n; ++i) {
        s[w] = s[i];
        w += s[i] != ']' && s[i] != '\b';
    }
    n = w;
    w = 0;
    const int markerLength = static_cast<int>(kMarker.size());
    for (int i = 0; i < n;) {
        if (s[i] == '~' && n - i >= markerLength &&
            std::equal(kMarker.begin(), kMarker.end(), s + i)) {
            i += markerLength;
            continue;
        }
        s[w++] = s[i++];
    }
    return w;
}

// The same for an 8-bit piece, which mostly holds neither.
int scrubNarrowPiece(unsigned char* s, int n) {
    const auto len = static_cast<size_t>(n);
    if (!std::memchr(s, ']', len) && !std::memchr(s, '\b', len) && !std::memchr(s, '~', len))
        return n;
    return scrubPiece(s, n);
}

} // namespace

bool IsUniformBlock(const unsigned char* block) {
    // Every byte equals the first exactly when every byte equals its successor.
    return std::memcmp(block, block + 1, kSubBlockSize - 1) == 0;
}

void CleanControlBytes(unsigned char* workBuffer) {
    if (IsUniformBlock(workBuffer))
        return;
    cleanRun(workBuffer, kSubBlockSize, workBuffer);
}

QString FilterNarrowText(const unsigned char* subBlock) {
    unsigned char buf[kWorkBufferSize] = {};
    int k = 0;
    for (int i = 0; i < kSubBlockSize; ++i)
        if (isNarrow(subBlock[i]))
            buf[k++] = subBlock[i];
    CleanControlBytes(buf);
    return platform::FromAnsi(reinterpret_cast<const char*>(buf), eightBitLength(buf));
}

void ExtractPrintableRuns(unsigned char* workBuffer) {
    // Pass 1: the runs of printable bytes, with blanks and line breaks kept inside runs and any
    // other low byte as a zero separator. Two zero bytes past the end bound the readings below.
    unsigned char runs[kSubBlockSize + 2] = {};
    // Bytes 7, 9, 10, 13 and 32 are kept inside a run; other low bytes separate runs.
    constexpr std::uint64_t kKeptLow =
        (1ull << 7) | (1ull << 9) | (1ull << 10) | (1ull << 13) | (1ull << 32);
    int k = 0;
    // Set from a high byte up to the next low byte: the high byte spoils the rest of its word.
    // Written without branches, as binary data makes every branch here a coin toss.
    unsigned skipping = 0;
    for (int i = 0; i < kSubBlockSize; ++i) {
        const unsigned b = workBuffer[i];
        const unsigned low = b <= 32;
        const unsigned printable = b - 33 < 94;
        skipping = (skipping | (b >= 127)) & (low ^ 1u);
        const unsigned advance = (skipping ^ 1u) & (printable | (low & (k != 0)));
        const unsigned keep = printable | (low & static_cast<unsigned>((kKeptLow >> (b & 63)) & 1));
        // When nothing is taken, runs[k] is still the zero it was cleared to.
        runs[k] = static_cast<unsigned char>(b & (0u - (advance & keep)));
        k += static_cast<int>(advance);
    }

    // Pass 2: at each position the longer of the 8-bit and UTF-16 readings, kept when it looks
    // like words.
    unsigned char result[kSubBlockSize];
    int r = 0;
    auto put = [&](char16_t c) {
        if (r < kSubBlockSize)
            result[r++] = static_cast<unsigned char>(c & 0xFF);
    };
    int p = 0;
    while (p < kSubBlockSize) {
        if (runs[p] == 0) {
            ++p;
            continue;
        }
        int lenA = 0;
        while (p + lenA < kSubBlockSize && runs[p + lenA] != 0)
            ++lenA;
        int lenU = 0;
        while (p + 2 * lenU + 1 < kSubBlockSize && pairAt(runs, p + 2 * lenU) != 0)
            ++lenU;
        const bool eightBit = lenA > lenU;
        const int len = eightBit ? lenA : lenU;
        auto charAt = [&](int c) -> char16_t {
            return eightBit ? runs[p + c] : pairAt(runs, p + 2 * c);
        };
        bool accepted = false;
        if (len > 2) {
            bool blank = false;
            bool doubleQuery = false;
            for (int c = 0; c < len && !doubleQuery; ++c) {
                const char16_t ch = charAt(c);
                blank = blank || ch == u' ';
                doubleQuery = c > 0 && ch == u'?' && charAt(c - 1) == u'?';
            }
            accepted = blank && !doubleQuery;
        }
        if (!accepted) {
            ++p;
            continue;
        }
        put(u' ');
        for (int c = 0; c < len; ++c)
            put(charAt(c));
        p += (eightBit ? lenA : 2 * lenU) + 1;
    }
    std::memset(workBuffer, 0, kSubBlockSize);
    std::memcpy(workBuffer, result, static_cast<size_t>(r));
}

QString ExtractBlockText(const unsigned char* subBlock, int mode) {
    unsigned char narrow[kSubBlockSize];
    char16_t wide[kSubBlockSize];
    const Piece piece = blockPiece(subBlock, mode, narrow, wide);
    if (piece.wide)
        return QString(reinterpret_cast<const QChar*>(wide), piece.length);
    return QString::fromLatin1(reinterpret_cast<const char*>(narrow), piece.length);
}

void ExtractChunkText(const unsigned char* buffer, std::uint32_t length, int mode,
                      platform::TextModeFile& file) {
    // Pieces are gathered and handed to the file in large writes.
    constexpr int kOutSize = 32 * kSubBlockSize;
    unsigned char out[kOutSize];
    int used = 0;
    char16_t wide[kSubBlockSize];
    const std::uint32_t whole = length / kSubBlockSize;
    const std::uint32_t partial = length % kSubBlockSize;
    // A cut file's last bytes hold text like any other block: they are read padded with zeros,
    // which end every reading as the work buffer's padding does.
    unsigned char last[kSubBlockSize] = {};
    const unsigned char* const tail = buffer + static_cast<size_t>(whole) * kSubBlockSize;
    const bool lastIsFill = partial == 0 || std::memcmp(tail, tail + 1, partial - 1) == 0;
    if (!lastIsFill)
        std::memcpy(last, tail, partial);
    const std::uint32_t blocks = whole + (lastIsFill ? 0 : 1);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        if (used > kOutSize - kSubBlockSize) {
            file.writeBytes(reinterpret_cast<const char*>(out), used);
            used = 0;
        }
        unsigned char* const dst = out + used;
        const unsigned char* const subBlock =
            b < whole ? buffer + static_cast<size_t>(b) * kSubBlockSize : last;
        const Piece piece = blockPiece(subBlock, mode, dst, wide);
        if (!piece.wide) {
            used += scrubNarrowPiece(dst, piece.length);
            continue;
        }
        // A text-mode file holds one byte per character: a character above 255 ends the piece.
        const int n = scrubPiece(wide, piece.length);
        int m = 0;
        while (m < n && wide[m] <= 0xFF) {
            dst[m] = static_cast<unsigned char>(wide[m]);
            ++m;
        }
        used += m;
    }
    if (used > 0)
        file.writeBytes(reinterpret_cast<const char*>(out), used);
}

} // namespace mendora
