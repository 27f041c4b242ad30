#pragma once

#include "platform/CAxImage.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QString>

#include <cstdint>

class QFile;

namespace mendora {

// Finds pictures in the raw bytes of an input by their first bytes, has the image converter load
// and re-save each candidate, and stores the ones that pass as "pictures/Image<N>.<ext>" in the
// output folder. One object per input; its destructor removes its temporary folder.
class CImageExtractor {
public:
    CImageExtractor() = default;
    ~CImageExtractor();
    CImageExtractor(const CImageExtractor&) = delete;
    CImageExtractor& operator=(const CImageExtractor&) = delete;

    void ExtractImages(const QString& inputPath, QString outputFolder, platform::StatusText* status,
                       platform::ProgressBar* progress, platform::CAxImage* converter);
    // Tests positions 0 to length - 11 of the block and carves a candidate at every hit.
    void ScanBlockForImages(const unsigned char* block, std::uint32_t length,
                            std::int64_t blockOffset, const QString& picturesFolder,
                            const QString& tempFolder, QFile& input);
    void ConvertAndStoreImage(const QString& candidatePath, const QString& jpegPath,
                              const QString& extension, const QString& picturesFolder);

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
};

} // namespace mendora
