#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace mendora {

// What one input's package entries may inflate to, all of them together. Deflate reaches about
// 1000 to 1, so a small package can claim gigabytes of zeros and fill the disk, and one of many
// tiny entries as well as one large one; real document parts compress far less than 100 to 1
// once past their first few pages. Long-trusted document readers (Apache POI's secure ZIP
// reading) draw the line here for one entry, and it holds here for the input: once its entries
// have produced the grace bytes they may produce at most kMaxRatio times the compressed bytes
// read so far, and never more than kMaxTotalBytes.
struct InflationBound {
    static constexpr std::int64_t kGraceBytes = 100 * 1024;
    static constexpr std::int64_t kMaxRatio = 100;
    static constexpr std::int64_t kMaxTotalBytes = std::int64_t(4) << 30;

    // The most that may have been produced after reading this many compressed bytes.
    static constexpr std::int64_t Allowance(std::int64_t compressedRead) {
        const std::int64_t byRatio = compressedRead > kMaxTotalBytes / kMaxRatio
                                         ? kMaxTotalBytes
                                         : compressedRead * kMaxRatio;
        const std::int64_t allowed = byRatio > kGraceBytes ? byRatio : kGraceBytes;
        return allowed < kMaxTotalBytes ? allowed : kMaxTotalBytes;
    }
};

// The inflation bound counted over every stream of one input: each stream inflated against the
// budget adds the compressed bytes it read and the bytes it produced. The bytes read count only
// up to the input's size, so what all the streams produce together stays within the allowance
// of the input as a whole, however often its bytes are read.
class InflationBudget {
public:
    explicit InflationBudget(std::int64_t inputSize) : m_inputSize(inputSize) {}

    // What a stream that has read streamRead bytes and produced streamProduced may still
    // produce.
    std::int64_t Room(std::int64_t streamRead, std::int64_t streamProduced) const {
        const std::int64_t read = std::min(m_inputSize, m_read + streamRead);
        return InflationBound::Allowance(read) - (m_produced + streamProduced);
    }
    // Adds a stream's bytes once it ended.
    void Charge(std::int64_t read, std::int64_t produced) {
        m_read = std::min(m_inputSize, m_read + read);
        m_produced += produced;
    }
    std::int64_t produced() const { return m_produced; }

private:
    std::int64_t m_inputSize;
    std::int64_t m_read = 0;
    std::int64_t m_produced = 0;
};

// Inflates raw deflate data that may be damaged, keeping every byte as it comes out. Each run
// of decoding starts with a zero-filled 32 KB window, so a back-reference to bytes that were
// never produced reads zeros instead of failing. On a data error the decoder looks for the next
// place where a plausible block starts (a dynamic block whose code trees are valid, or a stored
// block whose length checks) and goes on from there, so the data after the damage survives with
// some junk where the damage is. Time stays linear in the data: the search moves only forward
// and the trial decodes that confirm a block start share a budget proportional to the data.
class TolerantInflater {
public:
    enum class End {
        StreamEnd,   // the last block ended
        DataEnd,     // the data ran out, or no block start was found after damage
        Bound,       // the inflation bound was reached; the output is cut there
        ReadFailed,  // the source could not be read
        WriteFailed, // the sink refused bytes
        NoMemory,    // the decoder could not be set up
    };

    // Reads up to len bytes of the compressed data at offset into buf; the count, or -1.
    using Source =
        std::function<std::int64_t(std::int64_t offset, unsigned char* buf, std::int64_t len)>;
    // Takes decoded bytes; false when they could not be kept.
    using Sink = std::function<bool(const unsigned char* data, std::int64_t len)>;

    // Where the last block ended short of the data: the compressed bytes read up to that point,
    // and the count and CRC-32 of every byte given to the sink.
    struct CleanEnd {
        std::int64_t consumed = 0;
        std::int64_t produced = 0;
        std::uint32_t crc = 0;
    };
    // Says whether a stream whose last block ended short of the data is whole there; when it is
    // not, the data after it is searched like that after any other damage.
    using EndCheck = std::function<bool(const CleanEnd& end)>;

    TolerantInflater();
    ~TolerantInflater();
    TolerantInflater(const TolerantInflater&) = delete;
    TolerantInflater& operator=(const TolerantInflater&) = delete;

    // Inflates the length bytes that source gives into sink. Without a check, a last block that
    // ends cleanly ends the decoding wherever it lies in the data: nothing says it is damage.
    // The stream draws on the budget when one is given, else on an allowance of its own.
    End Inflate(const Source& source, std::int64_t length, const Sink& sink,
                const EndCheck& isWhole = EndCheck(), InflationBudget* budget = nullptr);

    // Of the last Inflate: the bytes given to the sink and the number of resumptions after
    // damage.
    std::int64_t produced() const { return m_produced; }
    int resumptions() const { return m_resumptions; }

private:
    End run(const Source& source, std::int64_t length, const Sink& sink, const EndCheck& isWhole,
            const InflationBudget& budget);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    // The furthest the decoder has read into the data in the last Inflate.
    std::int64_t m_read = 0;
    std::int64_t m_produced = 0;
    int m_resumptions = 0;
};

} // namespace mendora
