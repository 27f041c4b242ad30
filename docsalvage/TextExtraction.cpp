#include "docsalvage/TextExtraction.h"

#include "platform/AnsiCodePage.h"
#include "platform/TextModeFile.h"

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

// Cleans len bytes; the byte after them counts as zero, as the work buffer's padding is. src and
// out may be the same buffer: each byte is read before it is written.
template <typename Out> void cleanRun(const unsigned char* src, int len, Out* out) {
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

bool isNonText(const unsigned char* s) {
    unsigned hit = 0;
    for (int i = kNonTextFirst; i <= kNonTextLast; ++i)
        hit |= static_cast<unsigned char>(s[i] - kNonTextLow) < kNonTextCount;
    return hit != 0;
}

bool isNarrow(unsigned char b) {
    return static_cast<unsigned char>(b - 1) < kNarrowTop;
}

// Length of the 8-bit reading of a sub-block followed by zeros.
int eightBitLength(const unsigned char* s) {
    const void* zero = std::memchr(s, 0, kSubBlockSize);
    return zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - s) : kSubBlockSize;
}

// Length of the UTF-16 reading of a sub-block followed by a zero pair.
int utf16Length(const unsigned char* s) {
    for (int j = 0; j < kSubBlockSize / 2; ++j)
        if ((s[2 * j] | s[2 * j + 1]) == 0)
            return j;
    return kSubBlockSize / 2;
}

char16_t pairAt(const unsigned char* s, int at) {
    return static_cast<char16_t>(s[at] | (s[at + 1] << 8));
}

// The piece of one sub-block into out (room for 512 characters); returns its length. Only the
// winning reading is built: the cleaning never makes or removes a zero byte, so the lengths of
// the 8-bit readings are known before any cleaning.
int blockPiece(const unsigned char* s, int mode, char16_t* out) {
    if (IsUniformBlock(s))
        return 0;
    if (isNonText(s)) {
        if (mode == 0)
            return 0;
        unsigned char work[kWorkBufferSize];
        std::memcpy(work, s, kSubBlockSize);
        work[kSubBlockSize] = work[kSubBlockSize + 1] = 0;
        ExtractPrintableRuns(work);
        const int n = eightBitLength(work);
        // The runs hold only bytes below 128, where the ANSI code page is plain ASCII.
        for (int i = 0; i < n; ++i)
            out[i] = work[i];
        return n;
    }
    const int lenW = utf16Length(s);
    const int lenN = eightBitLength(s);
    int lenF = 0;
    for (int i = 0; i < kSubBlockSize; ++i)
        lenF += isNarrow(s[i]);

    // Cleaned bytes are all below 128, so they stand for themselves in the ANSI code page.
    if (lenF > lenN && lenF > lenW) {
        unsigned char packed[kSubBlockSize];
        int k = 0;
        for (int i = 0; i < kSubBlockSize; ++i)
            if (isNarrow(s[i]))
                packed[k++] = s[i];
        cleanRun(packed, k, out);
        return k;
    }
    if (lenW > lenN) {
        for (int j = 0; j < lenW; ++j)
            out[j] = pairAt(s, 2 * j);
        return lenW;
    }
    cleanRun(s, lenN, out);
    return lenN;
}

// Takes ']' and backspaces out, then every "~varno^@204~" in one left-to-right pass.
int scrubPiece(char16_t* s, int n) {
    int w = 0;
    for (int i = 0; i < n; ++i)
        if (s[i] != u']' && s[i] != u'\b')
            s[w++] = s[i];
    n = w;
    w = 0;
    const int markerLength = static_cast<int>(kMarker.size());
    for (int i = 0; i < n;) {
        if (s[i] == u'~' && n - i >= markerLength &&
            std::memcmp(s + i, kMarker.data(), sizeof(kMarker)) == 0) {
            i += markerLength;
            continue;
        }
        s[w++] = s[i++];
    }
    return w;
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
    int k = 0;
    bool skipping = false;
    for (int i = 0; i < kSubBlockSize; ++i) {
        const unsigned char b = workBuffer[i];
        if (skipping) {
            if (b > 32)
                continue;
            skipping = false;
        }
        if (b >= 33 && b <= 126) {
            runs[k++] = b;
        } else if (b <= 32) {
            if (k == 0)
                continue;
            const bool kept = b == 7 || b == 9 || b == 10 || b == 13 || b == 32;
            runs[k++] = kept ? b : 0;
        } else {
            // A high byte spoils the rest of its word.
            skipping = true;
        }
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
    char16_t piece[kSubBlockSize];
    const int n = blockPiece(subBlock, mode, piece);
    return QString(reinterpret_cast<const QChar*>(piece), n);
}

void ExtractChunkText(const unsigned char* buffer, std::uint32_t length, int mode,
                      platform::TextModeFile& file) {
    char16_t piece[kSubBlockSize];
    char bytes[kSubBlockSize];
    const std::uint32_t whole = length / kSubBlockSize;
    for (std::uint32_t b = 0; b < whole; ++b) {
        int n = blockPiece(buffer + static_cast<size_t>(b) * kSubBlockSize, mode, piece);
        n = scrubPiece(piece, n);
        if (n == 0)
            continue;
        // A text-mode file holds one byte per character: a character above 255 ends the piece.
        int m = 0;
        while (m < n && piece[m] <= 0xFF) {
            bytes[m] = static_cast<char>(piece[m]);
            ++m;
        }
        file.writeBytes(bytes, m);
    }
}

} // namespace mendora
