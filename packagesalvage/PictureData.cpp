#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/CandidateShape.h"
#include "packagesalvage/PackageLog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace mendora {

namespace {

constexpr std::int64_t kBlockSize = 65536;
// The longest signature looked for.
constexpr std::int64_t kPictureSignatureSize = 8;
// What the structure checks may walk over in all, per byte of input, on top of a fixed
// allowance: each unexplained byte is looked at about once.
constexpr std::int64_t kCheckBytesPerByte = 2;
constexpr std::int64_t kCheckAllowance = 16 * 1024 * 1024;
// What a damaged local header may hold before its picture: its fixed bytes, the longest name
// taken and an extra field.
constexpr std::int64_t kMaxLostExtra = 64;
constexpr std::int64_t kLostHeaderSpan = kLocalHeaderSize + kMaxEntryNameLength + kMaxLostExtra;

// The picture formats that a package's media hold and whose first bytes text never holds: a
// bitmap's two letters are left out, as words hold them.
std::optional<PictureFormat> pictureAt(const unsigned char* b) {
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(b, png, sizeof png) == 0)
        return PictureFormat::Png;
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return PictureFormat::Jpeg;
    if (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)
        return PictureFormat::Gif;
    if (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)
        return PictureFormat::Tiff;
    return std::nullopt;
}

// A byte that an entry name holds: printable, no blank.
bool isNameByte(unsigned char c) {
    return c > ' ' && c < 0x7F;
}

// The input as the structure checks read it: nothing before its start or past its length.
class InputBytes final : public ByteSource {
public:
    using Reader = std::function<std::int64_t(std::int64_t, unsigned char*, std::int64_t)>;
    InputBytes(Reader read, std::int64_t length) : m_read(std::move(read)), m_length(length) {}
    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        const auto n = static_cast<std::int64_t>(count);
        return offset >= 0 && n <= m_length && offset <= m_length - n &&
               m_read(offset, out, n) == n;
    }

private:
    Reader m_read;
    std::int64_t m_length;
};

} // namespace

void CDocxRepairEngine::explainPictures() {
    const std::int64_t size = m_input.m_handle.size();
    std::int64_t budget = kCheckBytesPerByte * size + kCheckAllowance;
    InputBytes source([this](std::int64_t offset, unsigned char* out,
                             std::int64_t n) { return readInput(offset, out, n); },
                      size);
    std::vector<unsigned char>& block = blockBuffer();
    for (const auto& [begin, end] : m_explained.Gaps(0, size)) {
        std::int64_t at = begin;
        while (end - at >= kPictureSignatureSize && budget > 0 && !m_fileError) {
            const std::int64_t n = readInput(at, block.data(), std::min(kBlockSize, end - at));
            if (n < kPictureSignatureSize)
                break;
            std::int64_t next = at + n - (kPictureSignatureSize - 1);
            for (std::int64_t j = 0; j + kPictureSignatureSize <= n; ++j) {
                const std::optional<PictureFormat> format = pictureAt(block.data() + j);
                if (!format)
                    continue;
                const std::int64_t hit = at + j;
                const CandidateShape shape = ShapeCandidate(*format, source, hit, end - hit);
                budget -= shape.examined + kPictureSignatureSize;
                if (!shape.possible || !shape.claimFits || shape.length <= 0) {
                    if (budget <= 0)
                        break;
                    continue;
                }
                qCInfo(lcPackage) << "picture of" << shape.length << "bytes at" << hit
                                  << "belongs to no entry found: it is no text";
                m_explained.Add(hit, hit + shape.length);
                explainLostHeaderBefore(hit, begin);
                next = hit + shape.length;
                break;
            }
            at = next;
        }
    }
}

void CDocxRepairEngine::explainLostHeaderBefore(std::int64_t picture, std::int64_t from) {
    const std::int64_t first = std::max(from, picture - kLostHeaderSpan);
    const std::int64_t span = picture - first;
    if (span < kLocalHeaderSize)
        return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(span));
    if (readInput(first, bytes.data(), span) != span)
        return;
    // The header whose name and extra field end where the picture begins, whatever became of its
    // signature. Text never matches: its bytes make lengths far past a name's.
    for (std::int64_t s = span - kLocalHeaderSize; s >= 0; --s) {
        const unsigned char* h = bytes.data() + s;
        const std::int64_t nameLength = ReadLE16(h + 26);
        const std::int64_t extraLength = ReadLE16(h + 28);
        if (nameLength <= kMaxEntryNameLength && extraLength <= kMaxLostExtra &&
            kLocalHeaderSize + nameLength + extraLength == span - s) {
            m_explained.Add(first + s, picture);
            return;
        }
    }
    // A header whose fixed bytes were wiped, its name left standing before the picture.
    std::int64_t name = span;
    while (name > 0 && isNameByte(bytes[static_cast<std::size_t>(name - 1)]))
        --name;
    if (name >= kLocalHeaderSize && span - name <= kMaxEntryNameLength &&
        std::all_of(bytes.begin() + (name - kLocalHeaderSize), bytes.begin() + name,
                    [](unsigned char b) { return b == 0; }))
        m_explained.Add(first + name - kLocalHeaderSize, picture);
}

} // namespace mendora
