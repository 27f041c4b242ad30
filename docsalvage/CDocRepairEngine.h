#pragma once

#include "docsalvage/ByteRanges.h"
#include "platform/ExclusiveFile.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace mendora {

// The user's temporary folder followed by "rivtemp/", created on every call.
QString GetEngineTempFolder();

// Appends all byteCount / 4 little-endian entries, negative ones included.
void AppendFatEntries(const unsigned char* entries, std::int32_t byteCount,
                      std::vector<std::int32_t>& list);

// The salvage engine of the compound-file route: one per input, built and destroyed on the
// worker thread. Its fields are public so the route's steps and their tests can see the state.
class CDocRepairEngine {
public:
    CDocRepairEngine();
    virtual ~CDocRepairEngine();
    CDocRepairEngine(const CDocRepairEngine&) = delete;
    CDocRepairEngine& operator=(const CDocRepairEngine&) = delete;

    // Reading of the compound file.
    void SetError(const QString& text);
    // Appends the entries above 0 (a DIFAT sector's next pointer at index 127 excepted) and
    // returns the last entry as read.
    std::int32_t ReadSectorNumbers(const unsigned char* entries, std::int32_t byteCount,
                                   std::vector<std::int32_t>& list);
    bool LoadAllocationTables();
    // Copies the chain from the start sector into a new temporary file; "" when the start lies
    // outside the input or the file cannot be made.
    QString ExtractChain(std::int32_t startSector);

    // Rebuild and repair flow.
    bool Repair(const QString& source, platform::ProgressBar* progress,
                platform::StatusText* status, const QString& destFolder);
    bool ScanDirectory(std::int32_t offset, platform::ExclusiveFile& file);
    QString RebuildDocument(const QString& table1Path, const QString& wordDocumentPath,
                            const QString& dataPath, const QString& table0Path);
    bool FindRootEntries(std::vector<std::int32_t>& offsets);

    // Word output.
    bool OpenAndSaveWithWord(const QString& documentPath);
    bool WriteTextAsDocument(const QString& target, const QString& textPath);

    // Text extraction; mode 0 or 1.
    QString ExtractText(int mode);

    platform::ExclusiveFile m_source;
    QString m_error;
    unsigned char m_header[512] = {};
    std::vector<std::int32_t> m_fatSectors;
    std::vector<std::int32_t> m_fat;
    // The mini FAT: the entry of mini sector n at position n. Loaded with the FAT.
    std::vector<std::int32_t> m_miniFat;
    std::uint32_t m_fileSize = 0;
    QString m_templatePath;
    platform::ProgressBar* m_progress = nullptr;
    platform::StatusText* m_status = nullptr;
    QString m_destFolder;
    std::int32_t m_saveCount = 0;
    QString m_sourcePath;
    std::int32_t m_dirStart = 0;
    // Stretches of the input that the text extraction reads as zeros; none when null.
    ByteRanges* m_textPassesOver = nullptr;

private:
    // A chain copied into a temporary file. No path and no failure: the start lies outside the
    // input, so there is nothing to copy.
    struct ChainFile {
        QString path;
        bool writeFailed = false;
    };
    ChainFile copyChain(std::int32_t startSector);

    // The mini stream of one directory: the regular sectors that hold it, in order, and its
    // length in bytes (never past those sectors).
    struct MiniStream {
        std::vector<std::int32_t> sectors;
        std::int64_t length = 0;
    };
    // The mini stream whose chain starts at the root entry's start sector and whose length the
    // root entry gives.
    MiniStream miniStreamOf(std::int32_t rootStart, std::uint32_t rootSize);
    // Copies a stream kept in the mini stream, `size` bytes from the mini sector `start` on, into
    // a new temporary file. No path and no failure when the start lies outside the mini stream.
    ChainFile copyMiniChain(std::int32_t start, std::uint32_t size, const MiniStream& mini);
    // Puts sector 0 into the list of FAT sectors where the header names it, when the FAT marks it
    // as a FAT sector.
    void takeFatSectorZero();
    void loadMiniFat();

    void setProgress(int position) {
        if (m_progress)
            m_progress->setPosition(position);
    }
    // Reads exactly len bytes at offset, zero-filling what lies past the end of the input.
    void readInput(std::int64_t offset, unsigned char* buf, std::int64_t len);
};

} // namespace mendora
