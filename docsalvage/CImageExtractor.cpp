#include "docsalvage/CImageExtractor.h"

#include "docsalvage/CandidateShape.h"
#include "docsalvage/DocSalvageLog.h"
#include "docsalvage/FileUtils.h"
#include "platform/InputRead.h"
#include "platform/PictureLoader.h"
#include "platform/TempFolder.h"
#include "platform/WholeFileCopy.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mendora {

namespace {

constexpr std::int64_t kBlockSize = 65536;
constexpr std::int64_t kMaxCandidate = 655360; // ten pieces of 64 KB
// The JPEG test reads up to 10 bytes past a position; near a block's end they come from the
// bytes that follow it.
constexpr std::uint32_t kSignatureSpan = 11;
constexpr int kMaxFolderDepth = 256;

// What carving one input may spend on candidates that are no pictures, counted in bytes: each
// byte copied into a candidate or walked over by a header check, and kCandidateCost for each
// candidate handed to the converter. A real document has few such candidates; the allowance lets
// any input, however small, try kWorkPerInputByte of them at full size.
constexpr std::int64_t kWorkPerInputByte = 64;
constexpr std::int64_t kWorkAllowance = 64 * kMaxCandidate;
// And in pixels that their headers claim: the decoder fills each and the converter encodes it
// again, some 40 ns a pixel. The allowance takes two pictures of the largest size loaded, whatever
// the input.
constexpr std::int64_t kPixelsPerInputByte = 16;
constexpr std::int64_t kPixelAllowance = 2 * platform::kMaxPicturePixels;
// Pictures spend neither. Every hit that no stored picture covers has its structure checked, and
// a candidate whose structure holds, and whose bytes could hold the pixels its header claims, is
// decoded whatever the bounds: the checks stop at the first byte that contradicts the format, so
// headers that are no pictures cost little each, and no two stored pictures share a byte. What
// the bounds stop are the doubtful candidates (claims past what their bytes hold, hits inside a
// stored picture or inside a structure of the same format that decoded to none once the bounds
// ran short) once the candidates that were no pictures have spent them; so what is decoded
// whatever the bounds covers each byte of the input at most twice for each format.

// What the status text says of an input whose carving passed candidates over.
constexpr char kPassedOverNotice[] = "Some image candidates were skipped: too many were not "
                                     "pictures...\r\n";

// The pixels that a candidate counts for: a claim past what the loader takes is refused before
// anything is allocated, so it costs nothing.
std::int64_t chargedPixels(std::int64_t pixels) {
    return pixels > 0 && pixels <= platform::kMaxPicturePixels ? pixels : 0;
}

struct Signature {
    PictureFormat format;
    const char* extension;
};
constexpr Signature kBmp{PictureFormat::Bmp, "bmp"};
constexpr Signature kJpeg{PictureFormat::Jpeg, "Jpg"};
constexpr Signature kTiff{PictureFormat::Tiff, "Tif"};
constexpr Signature kPng{PictureFormat::Png, "Png"};
constexpr Signature kGif{PictureFormat::Gif, "Gif"};

// The first bytes that can start a signature, so most positions cost one look-up.
constexpr std::array<bool, 256> makeStartTable() {
    std::array<bool, 256> t{};
    t[0x42] = t[0xFF] = t[0x49] = t[0x4D] = t[0x89] = t[0x47] = true;
    return t;
}
constexpr std::array<bool, 256> kMayStart = makeStartTable();

// The first format whose signature starts at b, or null. The formats' first bytes all differ,
// so testing by the first byte keeps the order of the tests.
const Signature* signatureAt(const unsigned char* b) {
    switch (b[0]) {
    case 0x42:
        return b[1] == 0x4D ? &kBmp : nullptr;
    case 0xFF:
        return b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 && b[6] == 0x4A && b[7] == 0x46 &&
                       b[8] == 0x49 && b[9] == 0x46 && b[10] == 0x00
                   ? &kJpeg
                   : nullptr;
    case 0x49:
        return b[1] == 0x49 && b[2] == 0x2A ? &kTiff : nullptr;
    case 0x4D:
        return b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A ? &kTiff : nullptr;
    case 0x89:
        return CImageExtractor::IsPngSignature(b) ? &kPng : nullptr;
    case 0x47:
        return CImageExtractor::IsGifSignature(b) ? &kGif : nullptr;
    default:
        return nullptr;
    }
}

// Reads len bytes at offset; what cannot be read (the file shrank, a read error) is zeros.
void readFully(QFile& file, std::int64_t offset, unsigned char* buf, std::int64_t len) {
    const std::int64_t got =
        std::max<std::int64_t>(platform::ReadInputAt(file.handle(), offset, buf, len), 0);
    if (got < len)
        std::memset(buf + got, 0, static_cast<size_t>(len - got));
}

// Copies up to count bytes of the input from offset into out; false on a write error.
bool copyRange(QFile& input, std::int64_t offset, std::int64_t count, QFile& out,
               std::vector<char>& buffer) {
    buffer.resize(kBlockSize);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t r = platform::ReadInputAt(input.handle(), offset + done, buffer.data(),
                                                     std::min(kBlockSize, count - done));
        if (r <= 0)
            break; // the input ended early: the candidate is what there was
        if (out.write(buffer.data(), r) != r)
            return false;
        done += r;
    }
    return true;
}

// The input as the header checks read it: the block at hand as it is, other stretches in pages
// of kBlockSize read when asked for; nothing outside the input's length is read.
class InputPages final : public ByteSource {
public:
    InputPages(QFile& file, std::int64_t length, const unsigned char* block,
               std::int64_t blockOffset, std::uint32_t blockLength)
        : m_file(file), m_length(length), m_block(block), m_blockOffset(blockOffset),
          m_blockLength(blockLength) {}

    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        const auto n = static_cast<std::int64_t>(count);
        if (offset < 0 || n > m_length || offset > m_length - n)
            return false;
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t at = offset + done;
            const std::int64_t got = Span(at, out + done, n - done);
            done += got;
        }
        return true;
    }

private:
    // Copies what lies at offset in one piece (the block, or one page) and tells how much.
    std::int64_t Span(std::int64_t offset, unsigned char* out, std::int64_t wanted) {
        if (offset >= m_blockOffset && offset - m_blockOffset < m_blockLength) {
            const std::int64_t n = std::min(wanted, m_blockOffset + m_blockLength - offset);
            std::memcpy(out, m_block + (offset - m_blockOffset), static_cast<std::size_t>(n));
            return n;
        }
        const std::int64_t page = offset / kBlockSize * kBlockSize;
        if (page != m_pageOffset) {
            m_page.resize(kBlockSize);
            readFully(m_file, page, m_page.data(), std::min(kBlockSize, m_length - page));
            m_pageOffset = page;
        }
        // Up to the block when it follows within the page, so that the block's bytes are the
        // ones its scan sees.
        std::int64_t n = std::min(wanted, page + kBlockSize - offset);
        if (m_blockOffset > offset)
            n = std::min(n, m_blockOffset - offset);
        std::memcpy(out, m_page.data() + (offset - page), static_cast<std::size_t>(n));
        return n;
    }

    QFile& m_file;
    std::int64_t m_length;
    const unsigned char* m_block;
    std::int64_t m_blockOffset;
    std::int64_t m_blockLength;
    std::vector<unsigned char> m_page;
    std::int64_t m_pageOffset = -1;
};

// The kSignatureSpan bytes that the signature tests read at position p of the block: the block's
// own, or, near its end, the block's last bytes followed by the input's next ones, zeros past the
// input's end, so that every position of every block is tried.
const unsigned char* signatureBytes(const unsigned char* block, std::uint32_t length,
                                    std::uint32_t p, std::int64_t blockOffset,
                                    std::int64_t inputLength, ByteSource& pages,
                                    std::array<unsigned char, kSignatureSpan>& spill) {
    if (length - p >= kSignatureSpan)
        return block + p;
    spill.fill(0);
    const std::uint32_t own = length - p;
    std::memcpy(spill.data(), block + p, own);
    const std::int64_t next = blockOffset + length;
    const std::int64_t following =
        std::clamp<std::int64_t>(inputLength - next, 0, kSignatureSpan - own);
    if (following > 0 && !pages.Read(next, spill.data() + own, std::size_t(following)))
        std::fill(spill.begin() + own, spill.end(), 0);
    return spill.data();
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool deleteTree(const QByteArray& folder, int depth) {
    if (depth > kMaxFolderDepth)
        return false;
    {
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.constData()));
        if (!dir)
            return false;
        for (;;) {
            errno = 0;
            const dirent* e = readdir(dir.get());
            if (!e) {
                if (errno != 0)
                    return false;
                break;
            }
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const QByteArray full = folder + '/' + name;
            struct stat st {};
            if (lstat(full.constData(), &st) != 0)
                return false;
            if (S_ISDIR(st.st_mode)) {
                if (!deleteTree(full, depth + 1))
                    return false;
                continue;
            }
            // The counterpart of clearing the read-only attribute; links are removed, never
            // followed.
            if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
                ::chmod(full.constData(), st.st_mode | S_IWUSR);
            if (::unlink(full.constData()) != 0)
                return false;
        }
    }
    return ::rmdir(folder.constData()) == 0;
}

QByteArray withoutTrailingSeparator(const QString& folder) {
    QByteArray path = QFile::encodeName(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

CImageExtractor::~CImageExtractor() {
    if (!m_tempFolder.isEmpty())
        RemoveFolderTree(m_tempFolder);
    if (m_converter)
        m_converter->ReleaseScratch();
}

std::int64_t CImageExtractor::WorkBound(std::int64_t inputLength) {
    return kWorkPerInputByte * inputLength + kWorkAllowance;
}

std::int64_t CImageExtractor::PixelBound(std::int64_t inputLength) {
    return kPixelsPerInputByte * inputLength + kPixelAllowance;
}

bool CImageExtractor::IsPngSignature(const unsigned char* p) {
    static constexpr unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return std::memcmp(p, kPng, sizeof kPng) == 0;
}

bool CImageExtractor::IsGifSignature(const unsigned char* p) {
    return p[0] == 0x47 && p[1] == 0x49 && p[2] == 0x46;
}

bool CImageExtractor::IsLoadablePicture(const QString& path) {
    return platform::LoadPicturePath(path);
}

bool CImageExtractor::DeleteFolderTree(const QString& folder) {
    const QByteArray path = withoutTrailingSeparator(folder);
    if (path.isEmpty())
        return false;
    return deleteTree(path, 0);
}

void CImageExtractor::ExtractImages(const QString& inputPath, QString outputFolder,
                                    platform::StatusText* status, platform::ProgressBar* progress,
                                    platform::CAxImage* converter) {
    m_converter = converter;
    if (status)
        status->setText(status->text() + QStringLiteral("Extracting images...\r\n"));

    if (!outputFolder.endsWith(QLatin1Char('/')))
        outputFolder += QLatin1Char('/');
    const QString picturesFolder = outputFolder + QStringLiteral("pictures/");
    ::mkdir(QFile::encodeName(picturesFolder).constData(), 0777);

    // Candidates go only into the user's private temporary folder; without one no candidate
    // can be made and nothing is stored.
    const QString userTemp = platform::UserTempFolder();
    if (!userTemp.isEmpty()) {
        m_tempFolder = userTemp + NewGuidString() + QLatin1Char('/');
        ::mkdir(QFile::encodeName(m_tempFolder).constData(), 0700);
    }

    // A pipe or a device is never waited on.
    QFile input;
    const int fd = platform::OpenRegularFile(inputPath, O_RDONLY);
    if (fd < 0 || !input.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                              QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const std::int64_t length = input.size();
    const std::int64_t blocks = length / kBlockSize;
    const std::int64_t rest = length % kBlockSize;
    const QString lengthText = QString::number(length);

    if (progress)
        progress->setRange(0, 100);
    std::vector<unsigned char> block(kBlockSize);
    for (std::int64_t i = 0; i < blocks; ++i) {
        const std::int64_t offset = i * kBlockSize;
        if (status)
            status->setText(QString::number(offset) + QLatin1Char('\\') + lengthText);
        if (progress)
            progress->setPosition(static_cast<int>(offset * 100 / length));
        readFully(input, offset, block.data(), kBlockSize);
        ScanBlockForImages(block.data(), kBlockSize, offset, picturesFolder, m_tempFolder, input);
    }
    if (rest > 0) {
        readFully(input, length - rest, block.data(), rest);
        ScanBlockForImages(block.data(), static_cast<std::uint32_t>(rest), length - rest,
                           picturesFolder, m_tempFolder, input);
    }
    input.close();
    if (status)
        status->setText(QString());
    if (progress)
        progress->setPosition(0);

    if (!m_tempFolder.isEmpty())
        DeleteFolderTree(m_tempFolder);

    if (status)
        status->setText(status->text() + QStringLiteral("Extracting images done...\r\n"));
    ReportPassedOver(status);

    QStringList stored;
    const QByteArray pictures = withoutTrailingSeparator(picturesFolder);
    ListFilesInFolder(QFile::decodeName(pictures), stored);
    if (stored.isEmpty())
        ::rmdir(pictures.constData());
}

void CImageExtractor::ScanBlockForImages(const unsigned char* block, std::uint32_t length,
                                         std::int64_t blockOffset, const QString& picturesFolder,
                                         const QString& tempFolder, QFile& input) {
    std::vector<char> copyBuffer;
    const std::int64_t inputLength = input.size();
    if (m_workBound < 0) {
        m_workBound = WorkBound(inputLength);
        m_workLeft = m_workBound;
        m_pixelBound = PixelBound(inputLength);
        m_pixelsLeft = m_pixelBound;
    }
    InputPages pages(input, inputLength, block, blockOffset, length);
    std::array<unsigned char, kSignatureSpan> spill{};
    for (std::uint32_t p = 0; p < length; ++p) {
        if (!kMayStart[block[p]])
            continue;
        const Signature* signature =
            signatureAt(signatureBytes(block, length, p, blockOffset, inputLength, pages, spill));
        if (!signature)
            continue;
        // A relative candidate path would land in the working folder; no temporary folder means
        // no candidate.
        if (tempFolder.isEmpty())
            continue;
        const std::int64_t hit = blockOffset + p;
        // Bytes that a stored picture holds are no other picture's: their hits are tried only
        // while the bounds last.
        const bool covered = hit < m_storedUpTo;
        if (covered && m_workLeft <= 0) {
            PassOver(hit);
            continue;
        }
        const std::int64_t window = std::min(inputLength - hit, kMaxCandidate);
        const CandidateShape shape = ShapeCandidate(signature->format, pages, hit, window);
        if (!shape.possible) {
            m_workLeft -= shape.examined;
            continue;
        }
        const std::int64_t cost = shape.examined + shape.length + kCandidateCost;
        const std::int64_t pixels = chargedPixels(shape.pixels);
        // A candidate whose structure holds, and that could hold what its header claims, may be a
        // picture: it is decoded whatever the bounds, and spends nothing when it is one, unless a
        // stored picture holds its bytes, or a candidate of its format decoded whatever the
        // bounds already turned out to be none over them.
        std::int64_t& failedUpTo = m_failedUpTo[static_cast<std::size_t>(signature->format)];
        const bool mayBePicture = shape.claimFits && !covered && hit >= failedUpTo;
        if (!mayBePicture && (cost > m_workLeft || pixels > m_pixelsLeft)) {
            m_workLeft -= shape.examined;
            PassOver(hit);
            continue;
        }
        const bool stored = CarveCandidate(input, hit, shape.length, window,
                                           QString::fromLatin1(signature->extension),
                                           picturesFolder, tempFolder, copyBuffer);
        if (stored)
            m_storedUpTo = std::max(m_storedUpTo, hit + shape.length);
        if (!(stored && mayBePicture)) {
            m_workLeft -= cost;
            m_pixelsLeft -= pixels;
        }
        // Once the bounds could not pay for it again, a candidate decoded whatever the bounds that
        // was no picture keeps its bytes from candidates of its format, so that from then on no
        // two such candidates of one format share a byte: structures nested one in another in
        // the data that their format passes over each cost their own bytes, not all that follows.
        if (!stored && mayBePicture && (cost > m_workLeft || pixels > m_pixelsLeft))
            failedUpTo = std::max(failedUpTo, hit + shape.length);
    }
}

bool CImageExtractor::CarveCandidate(QFile& input, std::int64_t hit, std::int64_t length,
                                     std::int64_t window, const QString& extension,
                                     const QString& picturesFolder, const QString& tempFolder,
                                     std::vector<char>& copyBuffer) {
    // The file of the last candidate of the extension is written over and cut to the new length:
    // making a file, or emptying one (which has the file system write it out on closing), costs
    // more than a small candidate's bytes.
    const QString candidatePath = tempFolder + QStringLiteral("temppic.") + extension;
    QFile candidate(candidatePath);
    if (!candidate.open(QIODevice::ReadWrite))
        return false;
    const bool written =
        copyRange(input, hit, length, candidate, copyBuffer) && candidate.resize(candidate.pos());
    candidate.close();
    // A candidate cut short by a write error (a full disk) is not a picture of the input.
    if (!written || candidate.error() != QFileDevice::NoError)
        return false;
    const QString jpegPath = tempFolder + QStringLiteral("temppic2.Jpg");
    QFile::remove(jpegPath);
    const std::int32_t before = m_pictureCount;
    m_carved = CarvedRange{&input, hit + length, hit + window};
    ConvertAndStoreImage(candidatePath, jpegPath, extension, picturesFolder);
    m_carved = CarvedRange{};
    return m_pictureCount > before;
}

void CImageExtractor::PassOver(std::int64_t offset) {
    if (m_passedOver++ == 0)
        m_firstPassedOver = offset;
}

void CImageExtractor::ReportPassedOver(platform::StatusText* status) const {
    if (m_passedOver == 0)
        return;
    qCWarning(lcDocSalvage)
        << "picture carving passed over" << m_passedOver << "candidates from offset"
        << m_firstPassedOver
        << "on: the candidates that were no pictures spent this input's bound of" << m_workBound
        << "bytes of copying and header walks (" << kWorkPerInputByte << "times its length plus"
        << kWorkAllowance << ") or of" << m_pixelBound << "pixels claimed (" << kPixelsPerInputByte
        << "times its length plus" << kPixelAllowance
        << "); those passed over lay within bytes already read or claimed more"
           " pixels than their bytes could hold";
    if (status)
        status->setText(status->text() + QLatin1String(kPassedOverNotice));
}

bool CImageExtractor::CompleteCandidate(const QString& candidatePath) {
    const std::int64_t missing = m_carved.windowEnd - m_carved.end;
    if (!m_carved.input || missing <= 0 || missing > m_workLeft)
        return true;
    m_workLeft -= missing;
    QFile candidate(candidatePath);
    std::vector<char> buffer;
    const bool written = candidate.open(QIODevice::WriteOnly | QIODevice::Append) &&
                         copyRange(*m_carved.input, m_carved.end, missing, candidate, buffer) &&
                         candidate.flush();
    candidate.close();
    // A completion cut by a write error (a full disk) would store a picture with part of a tail.
    if (!written || candidate.error() != QFileDevice::NoError) {
        qCWarning(lcDocSalvage) << "cannot complete the picture in" << candidatePath << ":"
                                << candidate.errorString();
        return false;
    }
    return true;
}

void CImageExtractor::ConvertAndStoreImage(const QString& candidatePath, const QString& jpegPath,
                                           const QString& extension,
                                           const QString& picturesFolder) {
    if (!m_converter)
        return;
    const std::int32_t type = m_converter->GetImageType(extension);
    const std::int32_t jpegType = m_converter->GetImageType(QStringLiteral("jpg"));
    if (m_converter->LoadImageFile(candidatePath, type) == 0)
        return;
    auto storeAs = [&](const QString& source) {
        const QString target =
            picturesFolder + QStringLiteral("Image%1.").arg(m_pictureCount) + extension;
        // The scratch file is not needed after: moved, it costs no copy unless the folders lie on
        // different file systems. A picture that does not fit is left out whole, never cut.
        platform::MoveFileWhole(source, target, platform::ExistingTarget::Replace);
        ++m_pictureCount;
    };
    if (m_converter->SaveImageFile(jpegPath, jpegType) == 0) {
        if (CompleteCandidate(candidatePath))
            storeAs(candidatePath);
        return;
    }
    if (IsLoadablePicture(jpegPath))
        storeAs(jpegPath);
    QFile::remove(jpegPath);
}

} // namespace mendora
