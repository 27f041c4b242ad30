#pragma once

#include "docsalvage/ByteRanges.h"
#include "packagesalvage/CFileHandle.h"
#include "packagesalvage/EntryEvidence.h"
#include "packagesalvage/LocalHeader.h"
#include "packagesalvage/TolerantInflater.h"
#include "packagesalvage/ZipRecords.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mendora {

// The user's private temporary folder, ending with "/"; "" when no private folder can be had,
// in which case the engine touches nothing.
QString GetTempFolder();

// The salvage engine of the package route: one per input, built and destroyed on the worker
// thread. Its fields are public so the route's steps and their tests can see the state.
class CDocxRepairEngine {
public:
    explicit CDocxRepairEngine(const QString& ext);
    ~CDocxRepairEngine();
    CDocxRepairEngine(const CDocxRepairEngine&) = delete;
    CDocxRepairEngine& operator=(const CDocxRepairEngine&) = delete;

    void SetStatusText(const QString& text);

    // Flow.
    bool RepairPackage(const QString& input, const QString& folder, platform::StatusText* status,
                       platform::ProgressBar* progress);

    // Local-header scan and entry salvage.
    bool OpenInputFile(const QString& path);
    // False only when a file error (unreadable input, failed write) cut the salvage short.
    bool ScanPackage();
    void RecordSignatures(const unsigned char* block, std::int64_t length, std::int64_t offset);
    void SalvageAllEntries(const QString& folder);
    bool SalvageEntryAt(const QString& folder, std::int64_t headerOffset);
    void FindDataDescriptor(std::int64_t dataOffset, std::uint32_t& crc,
                            std::uint32_t& compressedSize, std::uint32_t& uncompressedSize);
    bool SalvageDeflatedEntry(const QString& name, std::int64_t dataOffset,
                              const LocalHeaderRecord& record, const QString& folder);
    bool SalvageStoredEntry(const QString& name, std::int64_t dataOffset,
                            const LocalHeaderRecord& record, const QString& folder);

    // Skeleton, id stripping and re-zip.
    bool ZipFolderTree(const QString& folder, const QString& archivePath);
    // False when a part could not be written whole.
    bool WritePackageSkeleton(const QString& folder);
    // Empties every embed value of the document part.
    void StripEmbedIds(const QString& documentPath);
    // Empties every relationship id of the document part (every attribute of the relationships
    // namespace) and drops the references that the office refuses without their part.
    void StripRelationshipIds(const QString& documentPath);

    // Body text.
    QString ExtractDocumentText(const QString& documentPath);

    // Word steps.
    bool RepairThroughWord(const QString& source, const QString& target);
    bool TextToWordDocument(const QString& target, const QString& textPath);

    CFileHandle m_input;
    std::vector<std::int64_t> m_localHeaders;
    std::vector<std::int64_t> m_descriptors;
    // Central directory headers and end records: no entry is salvaged from them, but they are
    // part of what the package's structure explains.
    std::vector<std::int64_t> m_centralHeaders;
    std::vector<std::int64_t> m_endRecords;
    // The stretches of the input that the package's structure explains, once ScanPackage ran:
    // every record found, with the names in it, and the data of every entry whose header was
    // found. Read as raw text they are header names and compressed noise, or data that was
    // salvaged as a part already.
    ByteRanges m_explained;
    // An entry that the package's own central directory states, placed in the input.
    struct StatedPlace {
        std::int64_t headerOffset = 0;
        std::int64_t dataOffset = 0;
        DirectoryRecord record;
        QByteArray name;
        // No local header stands where the directory says the entry begins.
        bool headerLost = false;
        // The data ends before the next entry that the directory states begins: the extent is one
        // the directory vouches for.
        bool extentHolds = false;
        std::int64_t dataEnd() const { return dataOffset + record.stated.compressedSize; }
    };
    // The entries of the package's own central directory, by header offset, where the input ends
    // with that directory and its end record; empty otherwise.
    std::vector<StatedPlace> m_directory;
    platform::StatusText* m_status = nullptr;
    platform::ProgressBar* m_progress = nullptr;
    QString m_ext;
    QString m_destFolder;

private:
    void removeScratchNames();
    // Reads up to len bytes of the input at offset; 0 at the end, -1 on a read error.
    std::int64_t readInput(std::int64_t offset, unsigned char* buf, std::int64_t len);
    // Copies input bytes from offset until the next signature, the end of the input or a read
    // that gives nothing; the count written, or -1 when reading or writing failed.
    std::int64_t copyUntilSignature(std::int64_t offset, std::FILE* out, int firstStart);
    // Inflates the entry's deflated data, dataLength bytes of the input at dataOffset, into out:
    // every byte decoded is kept, decoding goes on past damage and stops at the inflation bound.
    // A stream that ends cleanly short of the data ends the entry unless the evidence of its
    // records contradicts that end.
    struct InflatedEntry {
        // The data that the entry's stream used: up to a clean end taken as the entry's own, or
        // all of it.
        std::int64_t consumed = 0;
        // The stream's last block ended.
        bool streamEnded = false;
    };
    InflatedEntry inflateToFile(const QString& name, std::int64_t dataOffset,
                                std::int64_t dataLength, const EntryEvidence& evidence,
                                std::FILE* out);
    // Extracts the one-entry archive's entry into the working folder base and inflates it from
    // the input; returns the data the entry used, as inflateToFile does (all of it when nothing
    // could be extracted).
    std::int64_t extractEntry(const QString& name, const QString& archivePath, const QString& base,
                              std::int64_t dataOffset, std::int64_t dataLength,
                              const EntryEvidence& evidence);
    // After a part's file was written: a part with a byte other than zero is one the package
    // holds; a part of zeros alone is removed, and so is an empty one unless its data was whole.
    void keepPartIfItHoldsData(const QString& name, const QString& path, bool emptyIsWhole);
    // Adds the descriptors, central directory headers and end records to m_explained, and the
    // entries that the package's own directory headers state.
    void explainRecords();
    // Adds the local header and data that a central directory header states, its offset moved by
    // shift (the bytes put before the package).
    void explainStatedEntry(const unsigned char* centralHeader, std::int64_t shift);
    // Where the package's own central directory lies, when the input ends with its end record:
    // its first byte, and the shift of every offset it states (the bytes put before the package).
    bool findPackageDirectory(std::int64_t& directoryStart, std::int64_t& shift);
    // Fills m_directory from the package's own directory, placing each entry in the input; a
    // directory that most of the input's local headers do not confirm is not taken.
    void readPackageDirectory();
    // Where the data of an entry whose local header was lost begins: after a header as long as
    // the directory's, or as far before the next entry as the entry's data reaches, whichever the
    // data's CRC-32 confirms.
    std::int64_t placeLostData(const StatedPlace& place, std::int64_t nextHeader);
    // The directory's entry whose data begins at the offset, or null.
    const StatedPlace* statedAt(std::int64_t dataOffset) const;
    // True when the local header lies inside the extent that the directory states for an entry
    // (it is a byte of that entry's data) and is not itself one that the directory states.
    bool insideStatedEntry(std::int64_t headerOffset) const;
    // Salvages an entry of the directory whose own local header was lost.
    bool salvageStatedEntry(const QString& folder, const StatedPlace& place);

    // Adds the pictures that lie in stretches that nothing else explains (a stored picture whose
    // local header was lost) to m_explained, with what is left of the header before each: a
    // picture's bytes are no text.
    void explainPictures();
    // Adds a local header, its signature or any field but its lengths damaged, whose name and
    // extra field end where the picture begins and which lies at or after from.
    void explainLostHeaderBefore(std::int64_t picture, std::int64_t from);

    // True when a record signature begins at the offset.
    bool startsRecordAt(std::int64_t offset);
    // True when the input does not end with the package's own end record: it was cut short (or
    // its tail is lost).
    bool inputIsCut();

    // The record that states the entry's data: the package's own directory, where it states the
    // entry; else the record that the data confirms, when a recorded local header lies inside the
    // data it states: that header is then a byte of the entry's data (a package stored in the
    // entry), not an entry of the package. Nothing otherwise, and the data runs to the next
    // signature. Marks the data so that the headers inside it are passed over.
    std::optional<StatedEntry> wholeData(std::int64_t dataOffset, const LocalHeaderRecord& record);
    // True when the input holds the stated data at dataOffset, decoded when deflated.
    bool holdsStatedData(std::int64_t dataOffset, const StatedEntry& stated, bool deflated);
    // Hands length input bytes from offset to take a block at a time; the count handed over
    // (less at the end of the input), or -1 when a read failed or take refused.
    std::int64_t readRange(std::int64_t offset, std::int64_t length,
                           const std::function<bool(const unsigned char*, std::int64_t)>& take);
    // Copies length input bytes from offset; the count written, or -1 when reading or writing
    // failed.
    std::int64_t copyRange(std::int64_t offset, std::int64_t length, std::FILE* out);

    // The one 64 KB buffer that the scan and the copies share, so that memory does not grow
    // with the input and no entry pays for an allocation.
    std::vector<unsigned char>& blockBuffer();
    std::vector<unsigned char> m_block;
    std::unique_ptr<TolerantInflater> m_inflater;
    // What the entries salvaged from the input may still inflate to, all of them together.
    InflationBudget m_inflationBudget{0};
    // The read window of the one-entry archive while the ZIP reader extracts it.
    std::vector<char> m_archiveWindow;

    // Where the data of the last entry salvaged whole around a local header ends: the headers
    // that lie before it are bytes of that data.
    std::int64_t m_wholeDataEnd = -1;
    // Where the data that earlier entries state as theirs ends, where it held local headers
    // without being taken whole: a part named again there is not replaced.
    std::int64_t m_claimedEnd = -1;
    // The parts salvaged with data, by part name.
    QSet<QString> m_heldParts;
    // Whether any byte copied or inflated into the current part was not zero.
    bool m_wroteData = false;
    std::optional<bool> m_inputCut;
    // What confirming stated data may still read, so that headers stating large data cost a few
    // passes over the input at most.
    std::int64_t m_confirmBudget = 0;

    // Set by a failed read of the input or a failed write of a salvaged file: the salvage stops
    // there, since a full disk or an unreadable input would fail every later entry as well.
    bool m_fileError = false;
};

} // namespace mendora
