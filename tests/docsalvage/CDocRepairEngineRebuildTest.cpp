#include "docsalvage/CDocRepairEngineRebuild.h"
#include "docsalvage/CDocRepairEngine.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/CompoundReader.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/SalvageLog.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace mendora {
namespace {

using test::CfbBuilder;
using test::CompoundContent;
using test::FullDisk;
using test::ReadCompound;

constexpr int kSector = 512;

QByteArray Sector(char fill, int sectors = 1) {
    return QByteArray(kSector * sectors, fill);
}

// A directory in a sector of its own that begins with a "Root Entry" and names a "WordDocument"
// stream in sector 0.
QByteArray RootEntryDirectorySector() {
    CfbBuilder directory;
    directory.setDirectoryEntry(0, 0, "Root Entry", 5, -2)
        .setDirectoryEntry(0, 1, "WordDocument", 2, 0);
    return directory.build().mid(kSector, kSector);
}

// One directory entry of a fixture.
struct Entry {
    QString name;
    std::uint8_t type = 2;   // 1 storage, 2 stream, 5 root
    std::int32_t start = -2; // first sector
    int nameLength = -1;     // bytes at entry offset 64; -1 keeps the name's own
};

// A compound file laid out as chains (each ending in -2), one FAT sector and then the directory,
// whose first entry is the "Root Entry": cutting the file's end cuts only the directory.
class Compound {
public:
    Compound() { m_entries.push_back({QStringLiteral("Root Entry"), 5, -2}); }

    std::int32_t addChain(const QByteArray& bytes) {
        const auto first = static_cast<std::int32_t>(m_fat.size());
        const int count =
            std::max<int>(1, static_cast<int>((bytes.size() + kSector - 1) / kSector));
        for (int i = 0; i < count; ++i) {
            m_cfb.setSector(first + i, bytes.mid(i * kSector, kSector));
            m_fat.push_back(i + 1 < count ? first + i + 1 : CfbBuilder::kEndOfChain);
        }
        return first;
    }
    void addEntry(const Entry& entry) { m_entries.push_back(entry); }
    Entry& root() { return m_entries.front(); }
    std::int64_t directoryOffset() const { return CfbBuilder::offsetOf(directoryStart()); }

    QByteArray build() {
        std::vector<std::int32_t> fat = m_fat;
        const auto fatSector = static_cast<std::int32_t>(fat.size());
        fat.push_back(CfbBuilder::kFatSector);
        const std::int32_t dir = directoryStart();
        const int dirSectors = static_cast<int>((m_entries.size() + 3) / 4);
        for (int i = 0; i < dirSectors; ++i)
            fat.push_back(i + 1 < dirSectors ? dir + i + 1 : CfbBuilder::kEndOfChain);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            m_cfb.setDirectoryEntry(dir + static_cast<int>(i / 4), static_cast<int>(i % 4), e.name,
                                    e.type, e.start);
        }
        m_cfb.setEntries(fatSector, fat).setHeaderDifat(0, fatSector).setDirectoryStart(dir);
        QByteArray bytes = m_cfb.build();
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].nameLength >= 0)
                qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(m_entries[i].nameLength),
                                               bytes.data() + directoryOffset() +
                                                   128 * static_cast<qsizetype>(i) + 64);
        }
        return bytes;
    }

private:
    std::int32_t directoryStart() const { return static_cast<std::int32_t>(m_fat.size()) + 1; }

    CfbBuilder m_cfb;
    std::vector<std::int32_t> m_fat;
    std::vector<Entry> m_entries;
};

// Each test has its own temporary folder: the engine's destructor deletes "rivtemp/".
class RebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.file("template");
        WriteTemplate(path);
        templ = ReadCompound(path);
        ASSERT_TRUE(templ.valid);
        QFile::remove(path);
    }

    QString writeInput(const QByteArray& bytes, const QString& name = "input.doc") {
        const QString path = dir.file(name);
        EXPECT_TRUE(test::WriteFile(path, bytes));
        return path;
    }

    // Opens the input and loads its FAT as Repair does before a scan, with the template written.
    void prepare(CDocRepairEngine& engine, const QString& input) {
        ASSERT_TRUE(engine.m_source.open(input, platform::ExclusiveFile::Mode::Read));
        engine.m_fileSize = static_cast<std::uint32_t>(engine.m_source.size());
        ASSERT_TRUE(engine.LoadAllocationTables());
        engine.m_templatePath = GetEngineTempFolder() + "template";
        WriteTemplate(engine.m_templatePath);
    }

    // Everything the engine left in its temporary folder, by name.
    QStringList tempFiles() const {
        return QDir(GetEngineTempFolder()).entryList(QDir::Files, QDir::Name);
    }
    QStringList rebuiltDocuments() const {
        QStringList docs;
        for (const QString& name : tempFiles()) {
            if (name.endsWith(".doc"))
                docs << GetEngineTempFolder() + name;
        }
        return docs;
    }

    // A document as the office was handed it, and the engine's folder at that moment.
    struct Handed {
        QString path;
        CompoundContent content;
        QStringList folder; // file names
    };
    // Records every document that a Word step opens (its retry with another format once).
    void watchOpens(test::FakeWordServer& fake, std::vector<Handed>& handed) {
        fake.setOpenObserver([this, &handed](const QString& path) {
            if (handed.empty() || handed.back().path != path)
                handed.push_back({path, ReadCompound(path), tempFiles()});
        });
    }
    // Each rebuilt document lay alone in the folder when the office got it, beside the template
    // and, in the directory chain's attempt, the chain that the scan read.
    void expectOneAttemptAtATime(const std::vector<Handed>& rebuilt) {
        for (const Handed& h : rebuilt) {
            const QStringList documents = h.folder.filter(QStringLiteral(".doc"));
            EXPECT_EQ(documents, QStringList{QFileInfo(h.path).fileName()});
            EXPECT_LE(h.folder.size(), 3) << h.folder.join(' ').toStdString();
        }
    }

    // The stream holds the salvaged bytes first and the template's after them.
    void expectSalvaged(const CompoundContent& doc, const QString& name,
                        const QByteArray& salvaged) {
        ASSERT_TRUE(doc.streams.count(name)) << name.toStdString();
        const QByteArray original =
            templ.streams.count(name) ? templ.streams.at(name) : QByteArray();
        const QByteArray& got = doc.streams.at(name);
        EXPECT_EQ(got.size(), std::max(salvaged.size(), original.size())) << name.toStdString();
        EXPECT_EQ(got.left(salvaged.size()), salvaged) << name.toStdString();
        EXPECT_EQ(got.mid(salvaged.size()), original.mid(salvaged.size())) << name.toStdString();
    }

    test::PrivateTempEnv tempEnv;
    test::TempDir dir;
    test::ScopedOfficeModule noOffice{QByteArray()}; // no Word unless a test brings the fake
    CompoundContent templ;
};

TEST_F(RebuildTest, TemplateHoldsTheWordStreams) {
    EXPECT_TRUE(templ.streams.count("WordDocument"));
    EXPECT_TRUE(templ.streams.count("1Table"));
    EXPECT_TRUE(templ.streams.count("Data"));
    EXPECT_FALSE(templ.streams.count("0Table"));
    // fWhichTblStm: the FIB names "1Table" as the table stream.
    EXPECT_TRUE(templ.streams.at("WordDocument").at(11) & 0x02);
}

// The scan reads the input at its directory; chains A to D are single sectors ending in -2.
TEST_F(RebuildTest, DirectoryScanFindsTheWordStreams) {
    enum { A = 0, B = 1, C = 2, D = 3 };
    const struct {
        const char* label;
        std::vector<Entry> entries;
        const char* expect; // Data, 1Table, 0Table, WordDocument: T template, - absent, A-D chain
        int cutAfterEntry;  // > 0: the input ends inside that entry, before its type byte
    } cases[] = {
        {"all four streams",
         {{"Data", 2, A}, {"1Table", 2, B}, {"0Table", 2, C}, {"WordDocument", 2, D}},
         "ABCD",
         0},
        {"only WordDocument keeps the template's 1Table and Data",
         {{"WordDocument", 2, D}},
         "TT-D",
         0},
        {"a salvaged 0Table is added beside 1Table", {{"0Table", 2, C}}, "TTCT", 0},
        {"Data of type 1 is ignored", {{"Data", 1, A}, {"WordDocument", 2, D}}, "TT-D", 0},
        {"data in lower case is ignored", {{"data", 2, A}, {"WordDocument", 2, D}}, "TT-D", 0},
        {"name length 64 is ignored", {{"WordDocument", 2, A, 64}, {"1Table", 2, B}}, "TB-T", 0},
        {"name length 62 is taken", {{"WordDocument", 2, A, 62}}, "TT-A", 0},
        {"a first WordDocument with start -1 gives way",
         {{"WordDocument", 2, -1}, {"WordDocument", 2, D}},
         "TT-D",
         0},
        {"the first WordDocument wins",
         {{"WordDocument", 2, A}, {"WordDocument", 2, D}},
         "TT-A",
         0},
        {"nothing found rebuilds nothing", {{"Other", 2, A}}, nullptr, 0},
        {"a start beyond the input rebuilds nothing", {{"WordDocument", 2, 999}}, nullptr, 0},
        {"zeros past the end of the input match nothing", {{"WordDocument", 2, D}}, nullptr, 1},
    };
    const QString names[] = {"Data", "1Table", "0Table", "WordDocument"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Compound builder;
        for (char fill : {'A', 'B', 'C', 'D'})
            builder.addChain(Sector(fill));
        for (const Entry& e : c.entries)
            builder.addEntry(e);
        QByteArray bytes = builder.build();
        const auto offset = static_cast<std::int32_t>(builder.directoryOffset());
        if (c.cutAfterEntry > 0)
            bytes.truncate(offset + 128 * c.cutAfterEntry + 66);

        CDocRepairEngine engine;
        prepare(engine, writeInput(bytes));
        EXPECT_FALSE(engine.ScanDirectory(offset, engine.m_source)); // no Word here
        const QStringList docs = rebuiltDocuments();
        // The chains copied for the streams are gone once written.
        EXPECT_EQ(tempFiles().size(), docs.size() + 1);
        if (!c.expect) {
            EXPECT_TRUE(docs.isEmpty());
            continue;
        }
        ASSERT_EQ(docs.size(), 1);
        const CompoundContent doc = ReadCompound(docs.front());
        ASSERT_TRUE(doc.valid);
        EXPECT_EQ(doc.rootClassId, templ.rootClassId);
        for (int s = 0; s < 4; ++s) {
            const char e = c.expect[s];
            if (e == 'T') {
                EXPECT_EQ(doc.streams.at(names[s]), templ.streams.at(names[s]))
                    << names[s].toStdString();
            } else if (e == '-') {
                EXPECT_FALSE(doc.streams.count(names[s])) << names[s].toStdString();
            } else {
                expectSalvaged(doc, names[s], Sector(e));
            }
        }
        // Everything else of the template stays, the summary and CompObj streams included.
        for (const auto& [name, data] : templ.streams) {
            if (!name.contains("Table") && name != "Data" && name != "WordDocument") {
                EXPECT_EQ(doc.streams.at(name), data) << name.toStdString();
            }
        }
    }
}

TEST_F(RebuildTest, SalvagedStreamOverwritesFromTheFirstByteAndNeverShortens) {
    const qsizetype tableSize = templ.streams.at("1Table").size();
    ASSERT_GT(tableSize, 1024);
    for (const int sectors : {2, static_cast<int>(tableSize / kSector) + 2}) {
        SCOPED_TRACE(sectors);
        QByteArray salvaged;
        for (int i = 0; i < sectors; ++i)
            salvaged += Sector(static_cast<char>('a' + i));
        Compound builder;
        builder.addEntry({"1Table", 2, builder.addChain(salvaged)});
        CDocRepairEngine engine;
        prepare(engine, writeInput(builder.build()));
        engine.ScanDirectory(static_cast<std::int32_t>(builder.directoryOffset()), engine.m_source);
        const QStringList docs = rebuiltDocuments();
        ASSERT_EQ(docs.size(), 1);
        const CompoundContent doc = ReadCompound(docs.front());
        ASSERT_TRUE(doc.valid);
        expectSalvaged(doc, "1Table", salvaged);
    }
}

// Bytes that tell every offset of a stream apart from any other stream's.
QByteArray Pattern(int seed, int length) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((seed * 31 + i * 7 + i / 251) & 0xFF);
    return bytes;
}

void Put32(QByteArray& bytes, qsizetype offset, std::int32_t value) {
    qToLittleEndian<std::int32_t>(value, bytes.data() + offset);
}

// A compound file as writers that put the FAT first lay it out: the FAT in sector 0, a
// "WordDocument" of exactly the mini-stream cutoff in regular sectors, and "1Table" and "Data"
// below the cutoff in the mini stream, which the root entry's chain holds and the mini FAT
// chains.
struct MiniStreamFile {
    static constexpr std::int32_t kFat = 0;
    static constexpr std::int32_t kWord = 1; // sectors 1 to 8
    static constexpr std::int32_t kMini = 9; // sectors 9 to 11: 24 mini sectors
    static constexpr std::int32_t kMiniFat = 12;
    static constexpr std::int32_t kDirectory = 13;
    static constexpr int kTableSize = 1000;        // mini sectors 0 to 15
    static constexpr std::int32_t kDataStart = 16; // mini sectors 16 to 19
    static constexpr int kDataSize = 200;
    static constexpr int kMiniStreamSize = 20 * 64;

    QByteArray word = Pattern(1, 4096);
    QByteArray table = Pattern(2, kTableSize);
    QByteArray data = Pattern(3, kDataSize);

    QByteArray build() const {
        CfbBuilder cfb;
        std::vector<std::int32_t> fat(128, CfbBuilder::kFree);
        fat[kFat] = CfbBuilder::kFatSector;
        for (std::int32_t s = kWord; s < kWord + 7; ++s)
            fat[static_cast<size_t>(s)] = s + 1;
        fat[kWord + 7] = CfbBuilder::kEndOfChain;
        fat[kMini] = kMini + 1;
        fat[kMini + 1] = kMini + 2;
        fat[kMini + 2] = CfbBuilder::kEndOfChain;
        fat[kMiniFat] = CfbBuilder::kEndOfChain;
        fat[kDirectory] = CfbBuilder::kEndOfChain;
        cfb.setEntries(kFat, fat).setHeaderDifat(0, kFat).setDirectoryStart(kDirectory);
        cfb.setHeader32(60, kMiniFat).setHeader32(64, 1);
        for (int i = 0; i < 8; ++i)
            cfb.setSector(kWord + i, word.mid(i * kSector, kSector));
        const QByteArray miniStream = table + QByteArray(kDataStart * 64 - kTableSize, '\0') + data;
        for (int i = 0; i < 3; ++i)
            cfb.setSector(kMini + i, miniStream.mid(i * kSector, kSector));
        std::vector<std::int32_t> miniFat;
        for (std::int32_t m = 0; m < 15; ++m)
            miniFat.push_back(m + 1);
        miniFat.push_back(CfbBuilder::kEndOfChain);
        for (std::int32_t m = kDataStart; m < kDataStart + 3; ++m)
            miniFat.push_back(m + 1);
        miniFat.push_back(CfbBuilder::kEndOfChain);
        cfb.setEntries(kMiniFat, miniFat);
        cfb.setDirectoryEntry(kDirectory, 0, "Root Entry", 5, kMini, kMiniStreamSize)
            .setDirectoryEntry(kDirectory, 1, "WordDocument", 2, kWord, 4096)
            .setDirectoryEntry(kDirectory, 2, "1Table", 2, 0, kTableSize)
            .setDirectoryEntry(kDirectory, 3, "Data", 2, kDataStart, kDataSize);
        return cfb.build();
    }

    static qsizetype fatEntry(std::int32_t sector) {
        return CfbBuilder::offsetOf(kFat) + 4 * sector;
    }
    static qsizetype miniFatEntry(std::int32_t miniSector) {
        return CfbBuilder::offsetOf(kMiniFat) + 4 * miniSector;
    }
    static qsizetype entryField(int entry, int field) {
        return CfbBuilder::offsetOf(kDirectory) + 128 * entry + field;
    }
};

// Each stream comes out byte for byte from where the format keeps it, whatever damage lies
// beside it; damage that leaves a small stream nowhere to be read takes it out rather than reading
// other bytes in its place, and every chain walk ends.
TEST_F(RebuildTest, SmallStreamsComeFromTheMiniStreamAndLargeOnesFromTheirSectors) {
    using F = MiniStreamFile;
    const struct {
        const char* label;
        std::function<void(QByteArray&)> damage;
        const char* expect; // WordDocument, 1Table, Data: x exact, T the template's
    } cases[] = {
        {"intact", [](QByteArray&) {}, "xxx"},
        {"a loop in the mini FAT", [](QByteArray& b) { Put32(b, F::miniFatEntry(5), 2); }, "xxx"},
        {"a mini FAT entry past the mini stream's end",
         [](QByteArray& b) { Put32(b, F::miniFatEntry(17), 500); }, "xxx"},
        {"a stream that starts past the mini stream's end",
         [](QByteArray& b) { Put32(b, F::entryField(3, 116), 24); }, "xxT"},
        {"the mini stream's chain broken",
         [](QByteArray& b) { Put32(b, F::fatEntry(F::kMini + 1), CfbBuilder::kFree); }, "xxx"},
        {"the mini stream's chain leaving the file",
         [](QByteArray& b) { Put32(b, F::fatEntry(F::kMini), 5000); }, "xxx"},
        {"the mini stream's chain looping",
         [](QByteArray& b) { Put32(b, F::fatEntry(F::kMini + 1), F::kMini); }, "xxx"},
        {"a root entry that states no size",
         [](QByteArray& b) { Put32(b, F::entryField(0, 120), 0); }, "xxx"},
        {"a cutoff field of 0", [](QByteArray& b) { Put32(b, 56, 0); }, "xxx"},
        {"a cutoff field of 64 KB", [](QByteArray& b) { Put32(b, 56, 65536); }, "xxx"},
        {"no mini FAT", [](QByteArray& b) { Put32(b, 60, CfbBuilder::kEndOfChain); }, "xxx"},
        {"a mini FAT past the file", [](QByteArray& b) { Put32(b, 60, 5000); }, "xxx"},
        {"a mini stream that starts past the file",
         [](QByteArray& b) { Put32(b, F::entryField(0, 116), 5000); }, "xTT"},
        {"no root entry",
         [](QByteArray& b) {
             b[F::entryField(0, 0)] = 'X';
             b[F::entryField(0, 66)] = 1;
         },
         "xTT"},
    };
    const MiniStreamFile file;
    const QString names[] = {"WordDocument", "1Table", "Data"};
    const QByteArray salvaged[] = {file.word, file.table, file.data};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray bytes = file.build();
        c.damage(bytes);
        CDocRepairEngine engine;
        prepare(engine, writeInput(bytes));
        engine.ScanDirectory(static_cast<std::int32_t>(CfbBuilder::offsetOf(F::kDirectory)),
                             engine.m_source);
        const QStringList docs = rebuiltDocuments();
        ASSERT_EQ(docs.size(), 1);
        EXPECT_EQ(tempFiles().size(), 2); // the template and the document: no chain is left
        const CompoundContent doc = ReadCompound(docs.front());
        ASSERT_TRUE(doc.valid);
        for (int s = 0; s < 3; ++s) {
            if (c.expect[s] == 'x')
                expectSalvaged(doc, names[s], salvaged[s]);
            else
                EXPECT_EQ(doc.streams.at(names[s]), templ.streams.at(names[s]))
                    << names[s].toStdString();
        }
        EXPECT_FALSE(doc.streams.count("0Table"));
    }
}

TEST_F(RebuildTest, RootEntrySearch) {
    const struct {
        const char* label;
        int length;
        std::vector<std::int32_t> written;
        std::vector<std::int32_t> found;
    } cases[] = {
        {"every 512-byte boundary, offset 0 included", 2048, {0, 1536}, {0, 1536}},
        {"128 bytes into a sector", 2048, {128}, {}},
        {"a length that is a multiple of 65,536 reads no remainder", 65536, {65024}, {65024}},
        {"whole blocks and the remainder",
         2 * 65536 + 1024,
         {512, 65536, 131584},
         {512, 65536, 131584}},
        {"the bytes after the last whole piece", 65536 + 512 + 300, {65536, 66048}, {65536}},
        {"an input shorter than one piece", 300, {0}, {}},
    };
    const QByteArray rootEntry = QByteArray("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0", 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray bytes(c.length, '\0');
        for (const std::int32_t at : c.written)
            bytes.replace(at, rootEntry.size(), rootEntry);
        ASSERT_EQ(bytes.size(), c.length);
        CDocRepairEngine engine;
        ASSERT_TRUE(engine.m_source.open(writeInput(bytes), platform::ExclusiveFile::Mode::Read));
        engine.m_fileSize = static_cast<std::uint32_t>(c.length);
        std::vector<std::int32_t> offsets;
        EXPECT_EQ(engine.FindRootEntries(offsets), !c.found.empty());
        EXPECT_EQ(offsets, c.found);
    }
}

// When every Word step fails, every attempt that applies runs. Each hands the office a rebuilt
// document of its own and removes it when it ends, so that only the template is left.
TEST_F(RebuildTest, RepairWhereEveryWordStepFailsRunsEveryAttemptThatApplies) {
    const struct {
        const char* label;
        std::optional<std::int32_t> dirStart; // replaces the header's directory start
        bool rootEntry;
        int length; // > 0: the input is cut to this length
        bool result;
        const char* error;
        int documents;
    } cases[] = {
        {"directory chain and a Root Entry", {}, true, 0, true, "", 2},
        {"directory start 0 skips the directory chain", 0, true, 0, true, "", 1},
        {"directory start beyond the input", 999, true, 0, true, "", 1},
        {"negative directory start", -5, true, 0, true, "", 1},
        {"directory chain without a Root Entry", {}, false, 0, false, "No root entry found", 1},
        {"no directory and no Root Entry", 0, false, 0, false, "No root entry found", 0},
        {"an input of 511 bytes", {}, true, 511, false, "file too small", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Compound builder;
        builder.addEntry({"WordDocument", 2, builder.addChain(Sector('W', 2))});
        if (!c.rootEntry)
            builder.root().name = "Root Entrx";
        QByteArray bytes = builder.build();
        if (c.dirStart)
            qToLittleEndian<std::int32_t>(*c.dirStart, bytes.data() + 48);
        if (c.length > 0)
            bytes.truncate(c.length);

        test::FakeWordServer fake;
        fake.failAt("Documents", 19);
        std::vector<Handed> handed;
        watchOpens(fake, handed);
        CDocRepairEngine engine;
        EXPECT_EQ(engine.Repair(writeInput(bytes), nullptr, nullptr, dir.path() + "/out/"),
                  c.result);
        EXPECT_EQ(engine.m_error, c.error);
        EXPECT_EQ(engine.m_fileSize, static_cast<std::uint32_t>(bytes.size()));
        // Only the template stays: the copy, the chains and the rebuilt documents are gone.
        EXPECT_TRUE(QFileInfo::exists(engine.m_templatePath));
        EXPECT_EQ(tempFiles(), QStringList{QFileInfo(engine.m_templatePath).fileName()});
        // The first Word step was on the copy of the input.
        ASSERT_EQ(handed.size(), static_cast<size_t>(c.documents) + 1);
        const std::vector<Handed> rebuilt(handed.begin() + 1, handed.end());
        expectOneAttemptAtATime(rebuilt);
        for (const Handed& doc : rebuilt) {
            ASSERT_TRUE(doc.content.valid);
            expectSalvaged(doc.content, "WordDocument", Sector('W', 2));
        }
    }
}

TEST_F(RebuildTest, InputThatCannotBeOpenedKeepsItsCopyUntilTheEngineEnds) {
    Compound builder;
    builder.addEntry({"WordDocument", 2, builder.addChain(Sector('W'))});
    const QByteArray bytes = builder.build();
    const QString input = writeInput(bytes);
    platform::ExclusiveFile holder; // another opener holds it without sharing
    ASSERT_TRUE(holder.open(input, platform::ExclusiveFile::Mode::Read));
    const QString rivtemp = GetEngineTempFolder();
    {
        CDocRepairEngine engine;
        EXPECT_FALSE(engine.Repair(input, nullptr, nullptr, dir.path() + "/out/"));
        EXPECT_EQ(engine.m_error, "Unable to open source file");
        EXPECT_EQ(engine.m_fileSize, 0u);
        EXPECT_FALSE(engine.m_source.isOpen());
        const QStringList docs = rebuiltDocuments();
        ASSERT_EQ(docs.size(), 1);
        EXPECT_EQ(test::ReadFile(docs.front()), bytes);
        EXPECT_EQ(tempFiles().size(), 1); // no template either
    }
    EXPECT_FALSE(QFileInfo::exists(rivtemp));
}

TEST_F(RebuildTest, InputThatIsNoRegularFileIsNotOpened) {
    const QString pipe = dir.file("pipe.doc");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.file("folder.doc");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& input : {pipe, folder}) {
        CDocRepairEngine engine;
        EXPECT_FALSE(engine.Repair(input, nullptr, nullptr, dir.path() + "/out/"));
        EXPECT_EQ(engine.m_error, "Unable to open source file");
        EXPECT_TRUE(tempFiles().isEmpty());
    }
}

TEST_F(RebuildTest, RepairWithoutAPrivateTemporaryFolderWritesNothing) {
    // The per-user folder is a link: the engine refuses it and has nowhere to work.
    const QString elsewhere = dir.file("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString input = writeInput(Compound().build());
    const QString base = dir.file("base");
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(QFile::link(elsewhere, base + "/mendora-" + QString::number(geteuid())));
    qputenv("TMPDIR", QFile::encodeName(base));
    const QStringList before = QDir::current().entryList(QDir::Files);
    {
        CDocRepairEngine engine;
        EXPECT_TRUE(engine.Repair(input, nullptr, nullptr, dir.path() + "/out/"));
        EXPECT_TRUE(engine.m_templatePath.isEmpty());
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(QDir::current().entryList(QDir::Files), before);
}

// The Word steps of the repair, with a scripted Word. failingSteps Word steps fail (both opens
// raise), the later ones succeed; -1: every step fails.
class RepairAttemptsTest : public RebuildTest {
protected:
    void failWordSteps(test::FakeWordServer& fake, int failingSteps) {
        if (failingSteps < 0)
            fake.failAt("Documents", 19);
        for (int open = 1; open <= 2 * failingSteps; ++open)
            fake.failAt("Documents", 19, open);
    }
    // The document that each Word step opened, in order.
    QStringList openedDocuments(const test::FakeWordServer& fake) const {
        QStringList paths;
        for (const auto& call : fake.calls("Documents", 19)) {
            if (paths.isEmpty() || paths.back() != call.args.at(0).text)
                paths << call.args.at(0).text;
        }
        return paths;
    }
    QString dest() const { return dir.path() + "/out/"; }
};

TEST_F(RepairAttemptsTest, WordStepOnTheCopyEndsTheRepair) {
    ASSERT_TRUE(QDir().mkpath(dest()));
    Compound builder;
    builder.addEntry({"WordDocument", 2, builder.addChain(Sector('W'))});
    const QString input = writeInput(builder.build(), "a.doc");
    test::FakeWordServer fake;
    CDocRepairEngine engine;
    EXPECT_TRUE(engine.Repair(input, nullptr, nullptr, dest()));
    const QStringList opened = openedDocuments(fake);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.front().startsWith(GetEngineTempFolder()) &&
                opened.front().endsWith(".doc"));
    EXPECT_TRUE(QFileInfo::exists(dest() + "a.doc"));
    EXPECT_TRUE(tempFiles().isEmpty()); // the copy is gone and no template was written
    EXPECT_TRUE(engine.m_fat.empty());
    EXPECT_EQ(engine.m_dirStart, 0);
}

TEST_F(RepairAttemptsTest, AttemptsRunInOrderUntilAWordStepSucceeds) {
    // Sectors 1 and 2 each begin a directory with a "Root Entry" besides the real directory.
    const QByteArray rootEntryDirectory = RootEntryDirectorySector();
    const struct {
        const char* label;
        int dirStart; // -1 keeps the real one
        int extraRootEntries;
        bool realRootEntry;
        int failingSteps;
        bool result;
        const char* error;
        int wordSteps;
    } cases[] = {
        {"the directory chain's rebuild succeeds", -1, 0, true, 1, true, "", 2},
        {"directory start 0 skips the directory chain", 0, 0, true, 1, true, "", 2},
        {"the first Root Entry succeeds, the second is not scanned", -1, 2, false, 2, true, "", 3},
        {"no Root Entry", -1, 0, false, -1, false, "No root entry found", 2},
        {"no scan succeeds", -1, 2, false, -1, true, "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Compound builder;
        const std::int32_t word = builder.addChain(Sector('W'));
        for (int i = 0; i < c.extraRootEntries; ++i)
            builder.addChain(rootEntryDirectory);
        builder.addEntry({"WordDocument", 2, word});
        if (!c.realRootEntry)
            builder.root().name = "Root Entrx";
        QByteArray bytes = builder.build();
        if (c.dirStart >= 0)
            qToLittleEndian<std::int32_t>(c.dirStart, bytes.data() + 48);

        ASSERT_TRUE(QDir().mkpath(dest()));
        test::FakeWordServer fake;
        failWordSteps(fake, c.failingSteps);
        std::vector<Handed> handed;
        watchOpens(fake, handed);
        CDocRepairEngine engine;
        EXPECT_EQ(engine.Repair(writeInput(bytes), nullptr, nullptr, dest()), c.result);
        EXPECT_EQ(engine.m_error, c.error);
        const QStringList opened = openedDocuments(fake);
        EXPECT_EQ(opened.size(), c.wordSteps);
        EXPECT_EQ(fake.creations(), c.wordSteps);
        // After the copy, every Word step opened a rebuilt document of its own, which is gone
        // once its attempt is over.
        ASSERT_EQ(handed.size(), static_cast<size_t>(opened.size()));
        const std::vector<Handed> rebuilt(handed.begin() + 1, handed.end());
        expectOneAttemptAtATime(rebuilt);
        for (const Handed& doc : rebuilt)
            expectSalvaged(doc.content, "WordDocument", Sector('W'));
        EXPECT_TRUE(rebuiltDocuments().isEmpty());
    }
}

// The office's open judges a load by what the file's bytes hold: a load of the wrong bytes is a
// failed attempt, never a document saved under the input's name, and the next attempt runs. A
// rebuilt document is judged alike, so a junk rebuild leaves the next "Root Entry" to be tried.
TEST_F(RepairAttemptsTest, ALoadOfTheWrongBytesIsAFailedAttempt) {
    const QByteArray text = "The quick brown fox jumps over the lazy dog";
    const QString own = QString::fromLatin1(text);
    const QString stride = QStringLiteral("T1h1e1 1q1u1i1c1k1 1b1r1o1w1n1 1f1o1x1");
    const QString junk = QString::fromUtf8("ì¥Á1€\t11ð¿11111111");
    const QString cyrillic = QString::fromUtf8("Съешь же ещё этих мягких французских булок");
    const struct {
        const char* label;
        std::vector<QString> texts; // what the nth document opened holds; the last for the rest
        int wordSteps;
        bool saved; // a document under the input's name
    } cases[] = {
        {"the file's own words are saved at once", {own}, 1, true},
        {"a filler between the letters: the rebuild is saved", {stride, own}, 2, true},
        {"the file's structures read as text: the rebuild is saved", {junk, own}, 2, true},
        {"a junk rebuild: the next Root Entry is saved", {junk, junk, own}, 3, true},
        {"junk from every attempt saves nothing", {junk}, 4, false},
        {"text in a script that the raw text lacks is saved", {cyrillic}, 1, true},
        {"a single word is saved", {QStringLiteral("Confidential")}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The text in sector 0, where the directory and a second "Root Entry" both put the
        // "WordDocument" stream.
        Compound builder;
        const std::int32_t word = builder.addChain(Sector('\0').replace(0, text.size(), text));
        builder.addChain(RootEntryDirectorySector());
        builder.addEntry({"WordDocument", 2, word});
        ASSERT_TRUE(QDir().mkpath(dest()));
        const QString input = writeInput(builder.build(), "a.doc");

        test::FakeWordServer fake;
        QStringList documents;
        fake.setLoadedText([&](const QString& path) {
            if (!documents.contains(path))
                documents << path;
            const auto nth = static_cast<size_t>(documents.indexOf(path));
            return c.texts.at(std::min(nth, c.texts.size() - 1));
        });
        CDocRepairEngine engine;
        engine.Repair(input, nullptr, nullptr, dest());
        EXPECT_EQ(openedDocuments(fake).size(), c.wordSteps);
        EXPECT_EQ(QFileInfo::exists(dest() + "a.doc"), c.saved);
        EXPECT_EQ(engine.m_saveCount, c.saved ? 1 : 0);
        QDir(dest()).removeRecursively();
    }
}

// A write that fails for want of room (the template, a chain, a stream, the commit) ends its
// attempt without a document, and the next attempt runs: the office is never handed a
// document that keeps the template's bytes in place of a salvaged stream, so nothing is saved
// under the user's name.
TEST_F(RepairAttemptsTest, AFullDiskNeverGivesTheOfficeAHalfRebuiltDocument) {
    constexpr qint64 kKiB = 1024;
    const QByteArray smallDirectory = RootEntryDirectorySector();
    const struct {
        const char* label;
        qint64 room;
        int streamSectors; // the real directory's "WordDocument"
        bool smallCopy;    // a second directory naming a one-sector stream comes first
        bool saved;
    } cases[] = {
        {"a salvaged stream longer than the room", 64 * kKiB, 160, false, false},
        {"a rebuilt document longer than the room", 64 * kKiB, 120, false, false},
        {"a template longer than the room", 8 * kKiB, 2, false, false},
        {"a later Root Entry that fits is the one saved", 64 * kKiB, 160, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Compound builder;
        builder.addChain(Sector('S')); // sector 0
        const std::int32_t stream = builder.addChain(Sector('B', c.streamSectors));
        if (c.smallCopy)
            builder.addChain(smallDirectory);
        // Beside it a table stream that always fits: without the large stream, the document
        // would hold the template's "WordDocument" with the salvaged table.
        builder.addEntry({"1Table", 2, 0});
        builder.addEntry({"WordDocument", 2, stream});
        const QByteArray bytes = builder.build();
        const QString input = writeInput(bytes);
        ASSERT_TRUE(QDir().mkpath(dest()));
        // A copy of the input that does not fit is no copy, and the office never sees it.
        const bool copied = bytes.size() <= c.room;

        test::FakeWordServer fake;
        failWordSteps(fake, copied ? 1 : 0); // the copy of the input does not open
        std::vector<Handed> handed;
        watchOpens(fake, handed);
        CDocRepairEngine engine;
        {
            const FullDisk full(c.room);
            if (!full.active())
                GTEST_SKIP() << "the file size limit cannot be lowered here";
            engine.Repair(input, nullptr, nullptr, dest());
        }
        // The first Word step was on the copy of the input, when it was made.
        ASSERT_EQ(handed.size(), (copied ? 1u : 0u) + (c.saved ? 1u : 0u));
        const std::vector<Handed> rebuilt(handed.begin() + (copied ? 1 : 0), handed.end());
        EXPECT_EQ(engine.m_saveCount, c.saved ? 1 : 0);
        const QStringList saved = QDir(dest()).entryList(QDir::Files);
        EXPECT_EQ(saved, c.saved ? QStringList{"input.doc"} : QStringList());
        if (c.saved)
            expectSalvaged(rebuilt.front().content, "WordDocument", Sector('S'));
        EXPECT_TRUE(rebuiltDocuments().isEmpty());
        QDir(dest()).removeRecursively();
    }
}

// A file with many "Root Entry" sectors is tried at only so many of them, one attempt at a time,
// and the module's log says that the rest were left.
TEST_F(RepairAttemptsTest, RootEntryAttemptsStopAtTheirBoundAndRunOneAtATime) {
    const QByteArray rootEntryDirectory = RootEntryDirectorySector();
    Compound builder;
    const std::int32_t word = builder.addChain(Sector('W'));
    for (int i = 0; i < kMaxRootEntryAttempts + 8; ++i)
        builder.addChain(rootEntryDirectory);
    builder.addEntry({"WordDocument", 2, word});
    QByteArray bytes = builder.build();
    qToLittleEndian<std::int32_t>(0, bytes.data() + 48); // only the "Root Entry" attempts run

    ASSERT_TRUE(QDir().mkpath(dest()));
    test::FakeWordServer fake;
    failWordSteps(fake, -1);
    std::vector<Handed> handed;
    watchOpens(fake, handed);
    const test::SalvageLog log;
    CDocRepairEngine engine;
    EXPECT_TRUE(engine.Repair(writeInput(bytes), nullptr, nullptr, dest()));
    ASSERT_EQ(handed.size(), 1u + kMaxRootEntryAttempts);
    const std::vector<Handed> rebuilt(handed.begin() + 1, handed.end());
    expectOneAttemptAtATime(rebuilt);
    for (const Handed& doc : rebuilt) {
        EXPECT_EQ(doc.folder.size(), 2); // the template and this attempt's document
        expectSalvaged(doc.content, "WordDocument", Sector('W'));
    }
    EXPECT_EQ(tempFiles(), QStringList{QFileInfo(engine.m_templatePath).fileName()});
    const QString cut = QStringLiteral("more than %1").arg(kMaxRootEntryAttempts);
    EXPECT_TRUE(std::any_of(log.messages().begin(), log.messages().end(), [&](const QString& m) {
        return m.contains(cut);
    })) << log.messages().join('\n').toStdString();
}

} // namespace
} // namespace mendora
