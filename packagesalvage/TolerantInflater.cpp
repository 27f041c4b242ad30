#include "packagesalvage/TolerantInflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mendora {

namespace {

constexpr int kWindowBits = 15;
constexpr std::int64_t kWindowSize = std::int64_t(1) << kWindowBits;
constexpr std::int64_t kPieceSize = 65536;
// The longest block header a plausibility test looks at: 3 type bits, 14 count bits and 19
// three-bit lengths, or a stored block's alignment and 32 length bits.
constexpr std::int64_t kScanMargin = 64;
// A candidate block start is taken once its first block decodes cleanly and the next block's
// header is valid, or once this much data has decoded cleanly from it (a stored block holds at
// most 64 KB, zlib's dynamic blocks far less).
constexpr std::int64_t kProbeBytes = 256 * 1024;
// The largest dynamic block header, rounded up: 14 + 19 * 3 + 316 * 7 bits.
constexpr std::int64_t kHeaderBytes = 1024;
// Bytes that may follow the last block of intact data (a writer's padding) without being
// searched for more blocks.
constexpr std::int64_t kTrailingSlack = 64;
// What the trial decodes may read in all, per byte of data, on top of a fixed allowance: the
// search stays linear however many plausible block starts hostile data holds.
constexpr std::int64_t kTrialBytesPerByte = 8;
constexpr std::int64_t kTrialAllowance = 4 * 1024 * 1024;

// Back-references before the first byte produced read these.
const std::array<unsigned char, kWindowSize> kZeroWindow{};

// Bytes past the data that the plausibility test may read: it loads 16 bytes at a time.
constexpr std::int64_t kLoadPadding = 16;

// The Kraft sum (in 128ths) of four 3-bit code lengths packed in 12 bits; a length of 0 adds
// nothing.
constexpr std::array<std::uint16_t, 4096> makeKraftOfFour() {
    std::array<std::uint16_t, 4096> table{};
    for (unsigned packed = 0; packed < 4096; ++packed) {
        unsigned sum = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned len = (packed >> (3 * i)) & 7u;
            if (len != 0)
                sum += 1u << (7 - len);
        }
        table[packed] = static_cast<std::uint16_t>(sum);
    }
    return table;
}
constexpr std::array<std::uint16_t, 4096> kKraftOfFour = makeKraftOfFour();

// The 128 bits of buf from bit offset bit on, least significant bit first (at least 120 of them
// valid); kLoadPadding bytes past the last byte looked at must be readable.
unsigned __int128 bitsFrom(const unsigned char* buf, std::int64_t bit) {
    unsigned __int128 word = 0;
    std::memcpy(&word, buf + bit / 8, sizeof word);
    return word >> (bit % 8);
}

// A cheap test that a dynamic or stored block may start at bit (availBits bits of buf are
// data): a dynamic header's counts must be in range and its code-length code complete, a
// stored block's length must match its complement. Fixed blocks are not looked for: almost any
// bits decode as one for a while.
bool plausibleBlockStart(const unsigned char* buf, std::int64_t availBits, std::int64_t bit) {
    if (bit + 3 > availBits)
        return false;
    const unsigned __int128 v = bitsFrom(buf, bit);
    const auto type = static_cast<unsigned>(v >> 1) & 3u;
    if (type == 0) {
        const std::int64_t aligned = (bit + 3 + 7) / 8;
        if (aligned * 8 + 32 > availBits)
            return false;
        const unsigned len = buf[aligned] | (buf[aligned + 1] << 8);
        const unsigned nlen = buf[aligned + 2] | (buf[aligned + 3] << 8);
        return len == (~nlen & 0xFFFFu);
    }
    if (type != 2)
        return false;
    const auto counts = static_cast<unsigned>(v >> 3) & 0x3FFFu;
    if ((counts & 0x1F) > 29 || ((counts >> 5) & 0x1F) > 29)
        return false;
    const int lengths = static_cast<int>(counts >> 10) + 4;
    if (bit + 17 + 3 * lengths > availBits)
        return false;
    // The code-length code's Kraft sum, four 3-bit lengths at a time.
    std::uint64_t rest = static_cast<std::uint64_t>(v >> 17);
    unsigned kraft = 0;
    for (int left = lengths; left > 0; left -= 4, rest >>= 12) {
        const std::uint64_t mask = left >= 4 ? 0xFFFu : (std::uint64_t(1) << (3 * left)) - 1;
        kraft += kKraftOfFour[rest & mask];
    }
    return kraft == 128;
}

} // namespace

struct TolerantInflater::Impl {
    z_stream main{};
    z_stream trial{};
    bool ready = false;
    std::vector<unsigned char> in = std::vector<unsigned char>(kPieceSize);
    std::vector<unsigned char> out = std::vector<unsigned char>(kPieceSize);
    std::vector<unsigned char> scan =
        std::vector<unsigned char>(kPieceSize + kScanMargin + kLoadPadding);
    std::vector<unsigned char> trialIn = std::vector<unsigned char>(kPieceSize);
    std::vector<unsigned char> trialOut = std::vector<unsigned char>(kPieceSize);

    const Source* source = nullptr;
    std::int64_t length = 0;
    std::int64_t trialBudget = 0;
    bool readFailed = false;

    Impl() {
        ready = inflateInit2(&main, -kWindowBits) == Z_OK;
        if (ready && inflateInit2(&trial, -kWindowBits) != Z_OK) {
            inflateEnd(&main);
            ready = false;
        }
    }
    ~Impl() {
        if (ready) {
            inflateEnd(&main);
            inflateEnd(&trial);
        }
    }

    std::int64_t read(std::int64_t offset, unsigned char* buf, std::int64_t len) {
        const std::int64_t n = (*source)(offset, buf, len);
        if (n < 0)
            readFailed = true;
        return n;
    }

    // Starts the stream afresh at a bit offset of the data with the given 32 KB window, if any;
    // next is the first whole byte still to be fed.
    bool restart(z_stream& s, std::int64_t bit, std::int64_t& next, const unsigned char* window) {
        if (inflateReset(&s) != Z_OK)
            return false;
        if (window && inflateSetDictionary(&s, window, kWindowSize) != Z_OK)
            return false;
        s.avail_in = 0;
        next = bit / 8;
        const int skip = static_cast<int>(bit % 8);
        if (skip != 0) {
            unsigned char byte = 0;
            if (read(next, &byte, 1) != 1)
                return false;
            if (inflatePrime(&s, 8 - skip, byte >> skip) != Z_OK)
                return false;
            ++next;
        }
        return true;
    }

    // Feeds the trial stream its next piece; false when the data or the allowed reading ended.
    bool feedTrial(std::int64_t& next, std::int64_t limit) {
        const std::int64_t want = std::min(kPieceSize, limit - next);
        if (want <= 0 || trialBudget <= 0)
            return false;
        const std::int64_t n = read(next, trialIn.data(), want);
        if (n <= 0)
            return false;
        trial.next_in = trialIn.data();
        trial.avail_in = static_cast<uInt>(n);
        next += n;
        trialBudget -= n;
        return true;
    }

    // True when a block header starting at bit decodes (a fixed block counts here), or the data
    // ends inside it.
    bool headerDecodes(std::int64_t bit) {
        std::int64_t next = 0;
        if (!restart(trial, bit, next, nullptr))
            return false;
        const std::int64_t limit = std::min(length, next + kHeaderBytes);
        for (;;) {
            if (trial.avail_in == 0 && !feedTrial(next, limit))
                return next >= length && !readFailed;
            trial.next_out = trialOut.data();
            trial.avail_out = static_cast<uInt>(trialOut.size());
            const int r = inflate(&trial, Z_TREES);
            if (r == Z_STREAM_END || (r == Z_OK && (trial.data_type & 256)))
                return true;
            if (r != Z_OK && r != Z_BUF_ERROR)
                return false;
        }
    }

    // True when decoding from bit runs cleanly through its first block into a valid next
    // header, to the end of the stream or the data, or through a probe's worth of data.
    bool confirmBlockStart(std::int64_t bit) {
        if (!headerDecodes(bit))
            return false;
        std::int64_t next = 0;
        if (!restart(trial, bit, next, kZeroWindow.data()))
            return false;
        const std::int64_t limit = std::min(length, next + kProbeBytes);
        for (;;) {
            if (trial.avail_in == 0 && !feedTrial(next, limit))
                return !readFailed && (next >= length || next >= limit);
            trial.next_out = trialOut.data();
            trial.avail_out = static_cast<uInt>(trialOut.size());
            const int r = inflate(&trial, Z_BLOCK);
            if (r == Z_STREAM_END)
                return true;
            if (r != Z_OK && r != Z_BUF_ERROR)
                return false;
            if (trial.data_type & 128)
                break;
        }
        const std::int64_t nextHeader =
            (next - trial.avail_in) * 8 - static_cast<std::int64_t>(trial.data_type & 7);
        return headerDecodes(nextHeader);
    }

    // The first bit offset at or after from where decoding can go on, or -1.
    std::int64_t findBlockStart(std::int64_t from) {
        for (std::int64_t start = from / 8; start < length; start += kPieceSize) {
            const std::int64_t want = std::min(kPieceSize + kScanMargin, length - start);
            const std::int64_t n = read(start, scan.data(), want);
            if (n <= 0)
                return -1;
            std::fill(scan.begin() + n, scan.end(), 0);
            const std::int64_t availBits = n * 8;
            const std::int64_t endBit = std::min(kPieceSize * 8, availBits);
            for (std::int64_t b = start == from / 8 ? from % 8 : 0; b < endBit; ++b) {
                if (!plausibleBlockStart(scan.data(), availBits, b))
                    continue;
                if (trialBudget <= 0 || readFailed)
                    return -1;
                if (confirmBlockStart(start * 8 + b))
                    return start * 8 + b;
            }
        }
        return -1;
    }
};

TolerantInflater::TolerantInflater() : m_impl(std::make_unique<Impl>()) {}

TolerantInflater::~TolerantInflater() = default;

TolerantInflater::End TolerantInflater::Inflate(const Source& source, std::int64_t length,
                                                const Sink& sink, const EndCheck& isWhole,
                                                InflationBudget* budget) {
    InflationBudget own(std::max<std::int64_t>(length, 0));
    InflationBudget& drawn = budget ? *budget : own;
    m_produced = 0;
    m_resumptions = 0;
    m_read = 0;
    const End end = run(source, length, sink, isWhole, drawn);
    drawn.Charge(m_read, m_produced);
    return end;
}

TolerantInflater::End TolerantInflater::run(const Source& source, std::int64_t length,
                                            const Sink& sink, const EndCheck& isWhole,
                                            const InflationBudget& budget) {
    Impl& d = *m_impl;
    if (!d.ready)
        return End::NoMemory;
    d.source = &source;
    d.length = std::max<std::int64_t>(length, 0);
    d.readFailed = false;
    d.trialBudget = kTrialAllowance + kTrialBytesPerByte * d.length;

    z_stream& s = d.main;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    std::int64_t segmentStart = 0;
    std::int64_t next = 0;
    if (!d.restart(s, 0, next, kZeroWindow.data()))
        return d.readFailed ? End::ReadFailed : End::NoMemory;
    for (;;) {
        if (s.avail_in == 0 && next < d.length) {
            const std::int64_t n = d.read(next, d.in.data(), std::min(kPieceSize, d.length - next));
            if (n < 0)
                return End::ReadFailed;
            if (n == 0)
                d.length = next; // the data is shorter than announced
            s.next_in = d.in.data();
            s.avail_in = static_cast<uInt>(n);
            next += n;
        }
        // The piece read counts at once, so that a stream that begins when its input's budget
        // is spent still gets the allowance of its own bytes.
        m_read = std::max(m_read, next);
        const std::int64_t room = budget.Room(m_read, m_produced);
        if (room <= 0)
            return End::Bound;
        s.next_out = d.out.data();
        s.avail_out = static_cast<uInt>(std::min<std::int64_t>(kPieceSize, room));
        const uInt offered = s.avail_out;
        const int r = inflate(&s, Z_NO_FLUSH);
        const std::int64_t got = offered - s.avail_out;
        if (got > 0) {
            if (!sink(d.out.data(), got))
                return End::WriteFailed;
            m_produced += got;
            if (isWhole)
                crc = static_cast<std::uint32_t>(
                    crc32_z(crc, d.out.data(), static_cast<z_size_t>(got)));
        }
        const std::int64_t used = next - static_cast<std::int64_t>(s.avail_in);
        // A last block that ends well before the data does may be damage that happened to
        // decode as one; only what is known of the entry tells, and then the data after it is
        // searched like that after any other damage.
        if (r == Z_STREAM_END &&
            (d.length - used <= kTrailingSlack || !isWhole || isWhole({used, m_produced, crc})))
            return End::StreamEnd;
        if (r == Z_OK)
            continue;
        if (r == Z_BUF_ERROR) {
            if (s.avail_in == 0 && next >= d.length)
                return End::DataEnd;
            continue;
        }
        if (r == Z_MEM_ERROR)
            return End::NoMemory;
        // Damage: look for the next block start a little before the point where the decoder
        // stopped (it may have taken a few bytes ahead), never at or before this run's start.
        const std::int64_t stopped = used * 8 - (r == Z_STREAM_END ? 0 : 64);
        const std::int64_t resume = d.findBlockStart(std::max(segmentStart + 1, stopped));
        if (d.readFailed)
            return End::ReadFailed;
        if (resume < 0)
            return End::DataEnd;
        ++m_resumptions;
        segmentStart = resume;
        if (!d.restart(s, resume, next, kZeroWindow.data()))
            return d.readFailed ? End::ReadFailed : End::NoMemory;
    }
}

} // namespace mendora
