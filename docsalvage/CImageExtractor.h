#pragma once

#include "docsalvage/CandidateShape.h"
#include "platform/CAxImage.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QFile;

namespace mendora {

// Finds pictures in the raw bytes of an input by their first bytes, has the image converter load
// and re-save each candidate, and stores the ones that pass as "pictures/Image<N>.<ext>" in the
// output folder. One object per input; its destructor removes its temporary folder and has the
// converter let go of the memory it kept for the next picture.
class CImageExtractor {
public:
    CImageExtractor() = default;
    ~CImageExtractor();
    CImageExtractor(const CImageExtractor&) = delete;
    CImageExtractor& operator=(const CImageExtractor&) = delete;

    void ExtractImages(const QString& inputPath, QString outputFolder, platform::StatusText* status,
                       platform::ProgressBar* progress, platform::CAxImage* converter);
    // Tests every position of the block, a signature that runs on past its end included (the
    // input's next bytes are read for it), and carves a candidate at every hit.
    void ScanBlockForImages(const unsigned char* block, std::uint32_t length,
                            std::int64_t blockOffset, const QString& picturesFolder,
                            const QString& tempFolder, QFile& input);
    void ConvertAndStoreImage(const QString& candidatePath, const QString& jpegPath,
                              const QString& extension, const QString& picturesFolder);

    // What carving an input of this length may spend on candidates that are no pictures, in
    // bytes copied into candidates and walked over by structure checks, each candidate counting
    // kCandidateCost more, and in pixels that the candidates' headers claim. A candidate that
    // decodes to a picture spends nothing, unless it lies within bytes that a stored picture
    // holds or claims more pixels than its bytes could hold; only candidates of those kinds, and
    // those within a structure of their format that was decoded after the bounds were spent and
    // was no picture, are passed over once a bound is spent. Every other hit has its structure
    // checked, and is decoded when the structure holds, whatever the bounds.
    static std::int64_t WorkBound(std::int64_t inputLength);
    static std::int64_t PixelBound(std::int64_t inputLength);
    // What one candidate handed to the converter counts for besides its bytes: making the file
    // and trying the decoder cost about as much as copying this many bytes.
    static constexpr std::int64_t kCandidateCost = 16 * 1024;

    // Eight bytes at p.
    static bool IsPngSignature(const unsigned char* p);
    // Three bytes at p.
    static bool IsGifSignature(const unsigned char* p);
    // True when the file loads as a picture.
    static bool IsLoadablePicture(const QString& path);
    // Deletes the folder (given without a trailing separator) and everything in it; stops at the
    // first entry it cannot delete. True when the folder itself was removed.
    static bool DeleteFolderTree(const QString& folder);

    // The carving's temporary folder, ending with "/"; empty until ExtractImages makes it.
    QString m_tempFolder;
    platform::CAxImage* m_converter = nullptr;
    // Number of the next stored picture.
    std::int32_t m_pictureCount = 0;

private:
    // Copies the candidate into the temporary folder and has it converted and stored; true when
    // a picture was stored.
    bool CarveCandidate(QFile& input, std::int64_t hit, std::int64_t length, std::int64_t window,
                        const QString& extension, const QString& picturesFolder,
                        const QString& tempFolder, std::vector<char>& copyBuffer);
    void PassOver(std::int64_t offset);
    // Tells the log and the status text that candidates were passed over.
    void ReportPassedOver(platform::StatusText* status) const;
    // A picture stored as carved holds the whole window after its start, as it always has,
    // though the candidate that the converter loaded stopped where its header said; when the
    // bytes left could not pay for the rest of the window, it holds what the candidate held.
    // False when the rest could not be written whole: the candidate is then no picture to store.
    bool CompleteCandidate(const QString& candidatePath);

    // The stretch of the input that the candidate being converted was cut from.
    struct CarvedRange {
        QFile* input = nullptr;
        std::int64_t end = 0;       // where the candidate's bytes end
        std::int64_t windowEnd = 0; // where they would end without the header's length
    };
    CarvedRange m_carved;

    // Set from the input's length by the first block scanned.
    std::int64_t m_workBound = -1;
    std::int64_t m_workLeft = 0;
    std::int64_t m_pixelBound = 0;
    std::int64_t m_pixelsLeft = 0;
    // Where the bytes of the stored pictures end: a later hit that starts before lies within
    // one of them.
    std::int64_t m_storedUpTo = 0;
    // For each format, where the bytes of the last candidate end that was decoded whatever the
    // bounds, was no picture, and found the bounds spent.
    std::array<std::int64_t, kPictureFormats> m_failedUpTo{};
    std::int64_t m_passedOver = 0;
    std::int64_t m_firstPassedOver = -1;
};

} // namespace mendora
