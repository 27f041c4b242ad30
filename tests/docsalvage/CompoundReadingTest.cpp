#include "docsalvage/CDocRepairEngine.h"
#include "platform/RecordingControls.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/PrivateTempEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableStretch.h"

#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace mendora {
namespace {

using test::CfbBuilder;
using Mode = platform::ExclusiveFile::Mode;

// A sector whose every byte names it, so the copied pieces can be told apart.
QByteArray Marked(int sector) {
    return QByteArray(512, static_cast<char>('A' + sector));
}

class CompoundReading : public ::testing::Test {
protected:
    // Opens the bytes as the engine's input, as Repair would.
    void Load(const QByteArray& bytes) {
        m_input = bytes;
        const QString path = m_env.path() + QStringLiteral("/input.doc");
        ASSERT_TRUE(test::WriteFile(path, bytes));
        ASSERT_TRUE(m_engine.m_source.open(path, Mode::Read));
        m_engine.m_fileSize = static_cast<std::uint32_t>(bytes.size());
    }

    // The input's sector as it lies in the file, zero-filled past the end.
    QByteArray SectorOfInput(int sector) const {
        QByteArray s = m_input.mid(CfbBuilder::offsetOf(sector), 512);
        return s + QByteArray(512 - s.size(), '\0');
    }

    test::PrivateTempEnv m_env; // outlives the engine, whose destructor clears the temp folder
    QByteArray m_input;
    CDocRepairEngine m_engine;
};

// ---- allocation tables -------------------------------------------------------------------

TEST_F(CompoundReading, InputShorterThanOneSectorIsTooSmall) {
    Load(CfbBuilder().build().left(511));
    EXPECT_FALSE(m_engine.LoadAllocationTables());
    EXPECT_EQ(m_engine.m_error, QStringLiteral("file too small"));
    EXPECT_TRUE(m_engine.m_fat.empty());
}

TEST_F(CompoundReading, InputOfOneSectorIsRead) {
    Load(CfbBuilder().setHeaderDifat(0, 1).build());
    EXPECT_TRUE(m_engine.LoadAllocationTables());
    EXPECT_TRUE(m_engine.m_error.isEmpty());
    EXPECT_TRUE(m_engine.m_fat.empty()); // sector 1 lies beyond the end
    EXPECT_TRUE(m_engine.m_fatSectors.empty());
}

// Each FAT sector of these files carries its own number in entry 0, so the loaded FAT tells
// which sectors were read, in order.
struct TableCase {
    const char* name;
    void (*build)(CfbBuilder&);
    std::vector<std::int32_t> loaded; // FAT sectors in the order their entries appear
    int difatSectorsRead;             // DIFAT sectors of the chain that lie in the input
    int fatSectorsListed;             // FAT sector numbers found, loaded or not
};

// The positions that one pass over n entries sets: i * 100 / n before entry i.
std::vector<int> PassPositions(int n) {
    std::vector<int> positions;
    for (int i = 0; i < n; ++i)
        positions.push_back(i * 100 / n);
    return positions;
}

constexpr int kHeaderDifatEntries = 109;
constexpr int kDifatSectorEntries = 128;

void FatSector(CfbBuilder& cfb, std::int32_t sector) {
    cfb.setEntries(sector, {1000 + sector});
}

const TableCase kTableCases[] = {
    {"HeaderEntryOfZeroLoadsNothingForIt",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 0).setHeaderDifat(1, 2).setHeaderDifat(2, 0).setHeaderDifat(3, 3);
         cfb.setSector(0, Marked(0));
         FatSector(cfb, 2);
         FatSector(cfb, 3);
     },
     {2, 3},
     0,
     2},
    {"FirstDifatSectorOfZeroReadsNoChain",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 2).setFirstDifatSector(0);
         cfb.setEntries(0, {3, 4}, CfbBuilder::kFree); // would be a DIFAT sector if followed
         FatSector(cfb, 2);
         FatSector(cfb, 3);
     },
     {2},
     0,
     1},
    {"DifatChainThatLoopsStopsAtTheRevisit",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 2).setFirstDifatSector(1);
         std::vector<std::int32_t> first(128, CfbBuilder::kFree);
         first[0] = 3;
         first[127] = 5; // next DIFAT sector
         std::vector<std::int32_t> second(128, CfbBuilder::kFree);
         second[0] = 4;
         second[127] = 1; // back to the first: the chain ends, sector 4 stays listed
         cfb.setEntries(1, first).setEntries(5, second);
         FatSector(cfb, 2);
         FatSector(cfb, 3);
         FatSector(cfb, 4);
     },
     {2, 3, 4},
     2,
     3},
    {"DifatSectorBeyondTheEndEndsTheChain",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 2).setFirstDifatSector(5000);
         FatSector(cfb, 2);
     },
     {2},
     0,
     1},
    {"FatSectorBeyondTheEndIsSkippedAndLaterOnesMoveUp",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 2).setHeaderDifat(1, 5000).setHeaderDifat(2, 3);
         FatSector(cfb, 2);
         FatSector(cfb, 3);
     },
     {2, 3},
     0,
     3},
    {"FatSectorListedTwiceIsReadTwice",
     [](CfbBuilder& cfb) {
         cfb.setHeaderDifat(0, 2).setHeaderDifat(1, 2).setHeaderDifat(2, 3);
         FatSector(cfb, 2);
         FatSector(cfb, 3);
     },
     {2, 2, 3},
     0,
     3},
};

class AllocationTables : public CompoundReading, public ::testing::WithParamInterface<TableCase> {};

TEST_P(AllocationTables, LoadsTheListedFatSectorsInOrder) {
    CfbBuilder cfb;
    GetParam().build(cfb);
    // Enough sectors that a few FAT sectors do not yet cover the whole input.
    cfb.setSector(600, Marked(0));
    Load(cfb.build());
    platform::RecordingProgressBar progress;
    m_engine.m_progress = &progress;

    ASSERT_TRUE(m_engine.LoadAllocationTables());

    std::vector<std::int32_t> loaded;
    for (size_t i = 0; i < m_engine.m_fat.size(); i += 128)
        loaded.push_back(m_engine.m_fat[i] - 1000);
    EXPECT_EQ(loaded, GetParam().loaded);
    EXPECT_EQ(m_engine.m_fat.size(), GetParam().loaded.size() * 128);
    EXPECT_TRUE(m_engine.m_fatSectors.empty());
    // One pass over the header's entries, one over each DIFAT sector read, one over the FAT
    // sectors found.
    std::vector<int> expected = PassPositions(kHeaderDifatEntries);
    for (int d = 0; d < GetParam().difatSectorsRead; ++d) {
        const std::vector<int> pass = PassPositions(kDifatSectorEntries);
        expected.insert(expected.end(), pass.begin(), pass.end());
    }
    const std::vector<int> fatPass = PassPositions(GetParam().fatSectorsListed);
    expected.insert(expected.end(), fatPass.begin(), fatPass.end());
    EXPECT_EQ(progress.positions(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationTables, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writers that allocate the FAT first put it in sector 0, which the FAT marks as a FAT sector in
// the entry of sector 0. A 0 in the header's DIFAT that the FAT does not bear out (a zeroed
// header) loads nothing.
TEST_F(CompoundReading, FatSectorInSectorZeroIsReadWhereTheFatMarksIt) {
    // FAT sector n carries the mark of sector n's first entry and 1000 + n in entry 1.
    const struct {
        const char* label;
        std::vector<std::int32_t> difat;
        std::int32_t zeroMark; // entry 0 of the first listed FAT sector: sector 0's own entry
        std::vector<std::int32_t> loaded;
    } cases[] = {
        {"the first FAT sector", {0, 2}, CfbBuilder::kFatSector, {0, 2}},
        {"a later FAT sector", {2, 0, 3}, CfbBuilder::kFatSector, {2, 0, 3}},
        {"listed twice, read once", {0, 0, 2}, CfbBuilder::kFatSector, {0, 2}},
        {"not marked as a FAT sector", {0, 2}, CfbBuilder::kFree, {2}},
        {"a zeroed header DIFAT", {0, 0, 0, 0}, 0x41414141, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CfbBuilder cfb;
        for (size_t i = 0; i < c.difat.size(); ++i)
            cfb.setHeaderDifat(static_cast<int>(i), c.difat[i]);
        for (const std::int32_t s : {0, 2, 3})
            cfb.setEntries(s, {s == c.difat.front() ? c.zeroMark : CfbBuilder::kFree, 1000 + s});
        cfb.setSector(600, Marked(0));
        const QByteArray bytes = cfb.build();
        const QString path = m_env.path() + QStringLiteral("/zero%1.doc").arg(n++);
        ASSERT_TRUE(test::WriteFile(path, bytes));
        CDocRepairEngine engine;
        ASSERT_TRUE(engine.m_source.open(path, Mode::Read));
        engine.m_fileSize = static_cast<std::uint32_t>(bytes.size());
        ASSERT_TRUE(engine.LoadAllocationTables());
        std::vector<std::int32_t> loaded;
        for (size_t i = 1; i < engine.m_fat.size(); i += 128)
            loaded.push_back(engine.m_fat[i] - 1000);
        EXPECT_EQ(loaded, c.loaded);
    }
}

// A chain read through a FAT in sector 0 comes out exact: the entries after it do not shift.
TEST_F(CompoundReading, ChainThroughAFatInSectorZeroIsExact) {
    CfbBuilder cfb;
    cfb.setHeaderDifat(0, 0).setHeaderDifat(1, 1);
    std::vector<std::int32_t> fat(128, CfbBuilder::kFree);
    fat[0] = CfbBuilder::kFatSector;
    fat[1] = CfbBuilder::kFatSector;
    fat[2] = 4;
    fat[4] = 3;
    fat[3] = CfbBuilder::kEndOfChain;
    cfb.setEntries(0, fat);
    std::vector<std::int32_t> second(128, CfbBuilder::kFree);
    second[0] = 129; // sector 128 -> 129 -> end
    second[1] = CfbBuilder::kEndOfChain;
    cfb.setEntries(1, second);
    for (int s = 2; s < 6; ++s)
        cfb.setSector(s, Marked(s));
    cfb.setSector(128, Marked(10)).setSector(129, Marked(11)).setSector(130, Marked(12));
    Load(cfb.build());
    ASSERT_TRUE(m_engine.LoadAllocationTables());
    EXPECT_EQ(test::ReadFile(m_engine.ExtractChain(2)),
              SectorOfInput(2) + SectorOfInput(4) + SectorOfInput(3));
    EXPECT_EQ(test::ReadFile(m_engine.ExtractChain(128)), SectorOfInput(128) + SectorOfInput(129));
}

TEST_F(CompoundReading, DifatSectorKeepsItsNextPointerOutOfTheList) {
    std::vector<std::int32_t> entries(128, 0);
    entries[0] = 7;
    entries[126] = 9;
    entries[127] = 11;
    QByteArray sector(512, '\0');
    for (int i = 0; i < 128; ++i)
        qToLittleEndian<std::int32_t>(entries[i], sector.data() + 4 * i);
    std::vector<std::int32_t> list{5};
    const auto* bytes = reinterpret_cast<const unsigned char*>(sector.constData());

    EXPECT_EQ(m_engine.ReadSectorNumbers(bytes, 512, list), 11);
    EXPECT_EQ(list, (std::vector<std::int32_t>{5, 7, 9}));
    // The header's 109 entries have no next pointer; the last one read comes back all the same.
    list.clear();
    EXPECT_EQ(m_engine.ReadSectorNumbers(bytes, 436, list), 0);
    EXPECT_EQ(list, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(m_engine.ReadSectorNumbers(bytes, 0, list), 0);
}

// A DIFAT that lists one FAT sector thousands of times must not make the FAT outgrow the input.
TEST_F(CompoundReading, RepeatedFatSectorsDoNotGrowTheFatPastTheInput) {
    CfbBuilder cfb;
    cfb.setHeaderDifat(0, 1).setFirstDifatSector(2);
    cfb.setEntries(1, {CfbBuilder::kFatSector, CfbBuilder::kEndOfChain});
    for (int d = 2; d < 200; ++d) {
        std::vector<std::int32_t> difat(127, 1);
        difat.push_back(d + 1);
        cfb.setEntries(d, difat);
    }
    Load(cfb.build());
    ASSERT_TRUE(m_engine.LoadAllocationTables());
    EXPECT_LE(m_engine.m_fat.size(), static_cast<size_t>(m_input.size() / 512 + 128));
    EXPECT_EQ(m_engine.m_fat[1], CfbBuilder::kEndOfChain);
}

// ---- chains --------------------------------------------------------------------------------

struct ChainCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> links; // FAT entries: sector -> next
    std::int32_t start;
    qsizetype length;             // of the input; 0 for the built length
    std::vector<int> sectors;     // expected copied sectors, in order
    std::optional<int> restAfter; // then the input after this sector
    bool noFile = false;          // expected result ""
};

// Sectors 0..7 marked, FAT in sector 1: input of 9 * 512 bytes.
const ChainCase kChainCases[] = {
    {"EndOfChainGivesExactlyItsSectors", {{2, 5}, {5, 3}, {3, -2}}, 2, 0, {2, 5, 3}, {}},
    {"FreeEntryGivesItsSectorsAndTheRest", {{2, 5}, {5, 3}, {3, -1}}, 2, 0, {2, 5, 3}, 3},
    {"OtherNegativeEntryBreaksTheChain", {{2, 5}, {5, -4}}, 2, 0, {2, 5}, 5},
    {"LoopGivesEachSectorOnceAndTheRest", {{2, 5}, {5, 3}, {3, 5}}, 2, 0, {2, 5, 3}, 3},
    {"SelfLoop", {{4, 4}}, 4, 0, {4}, 4},
    {"SectorBeyondTheEndBreaksTheChain", {{2, 6}, {6, 90}}, 2, 0, {2, 6}, 6},
    {"SectorBeyondTheFatBreaksTheChain", {{2, 300}}, 2, 0, {2}, 2},
    {"StartExactlyAtTheEndGivesAnEmptyFile", {}, 8, 0, {}, {}},
    {"StartPastTheEndGivesNoFile", {}, 9, 0, {}, {}, true},
    {"NegativeStartGivesNoFile", {}, -1, 0, {}, {}, true},
    {"LastSectorPartialGetsWholeSectorAndNoTail", {{2, 7}, {7, -1}}, 2, 8 * 512 + 100, {2, 7}, {}},
    {"StartOnPartialLastSector", {}, 7, 8 * 512 + 1, {7}, {}},
};

class Chains : public CompoundReading, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chains, CopiesTheChain) {
    const ChainCase& c = GetParam();
    CfbBuilder cfb;
    cfb.setHeaderDifat(0, 1);
    std::vector<std::int32_t> fat(128, CfbBuilder::kFree);
    fat[1] = CfbBuilder::kFatSector;
    for (auto [from, to] : c.links)
        fat[static_cast<size_t>(from)] = to;
    for (int s = 0; s < 8; ++s)
        cfb.setSector(s, Marked(s));
    cfb.setEntries(1, fat);
    QByteArray bytes = cfb.build();
    if (c.length)
        bytes = bytes.left(c.length);
    Load(bytes);
    ASSERT_TRUE(m_engine.LoadAllocationTables());

    const QString path = m_engine.ExtractChain(c.start);
    if (c.noFile) {
        EXPECT_TRUE(path.isEmpty());
        return;
    }
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(GetEngineTempFolder()));
    QByteArray expected;
    for (int s : c.sectors)
        expected += SectorOfInput(s);
    if (c.restAfter)
        expected += m_input.mid(CfbBuilder::offsetOf(*c.restAfter) + 512);
    EXPECT_EQ(test::ReadFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Chains, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompoundReading, WithoutFatEveryChainIsItsSectorAndTheRest) {
    CfbBuilder cfb;
    for (int s = 0; s < 4; ++s)
        cfb.setSector(s, Marked(s));
    Load(cfb.build());
    ASSERT_TRUE(m_engine.LoadAllocationTables());
    EXPECT_EQ(test::ReadFile(m_engine.ExtractChain(1)), m_input.mid(CfbBuilder::offsetOf(1)));
}

// Sectors 8 to 10 cannot be read, as on a disk with bad sectors: the chain running through them
// gets zeros there and every other sector exact, and a stream lying after them is whole.
TEST_F(CompoundReading, UnreadableSectorsReadAsZerosAndTheStreamsAroundThemAreExact) {
    constexpr int kSectors = 32;
    CfbBuilder cfb;
    cfb.setHeaderDifat(0, 1);
    std::vector<std::int32_t> fat(128, CfbBuilder::kFree);
    fat[1] = CfbBuilder::kFatSector;
    for (int s = 2; s < 19; ++s)
        fat[static_cast<size_t>(s)] = s + 1;
    fat[19] = CfbBuilder::kEndOfChain;
    for (int s = 24; s < 30; ++s)
        fat[static_cast<size_t>(s)] = s + 1;
    fat[30] = CfbBuilder::kEndOfChain;
    for (int s = 0; s < kSectors; ++s)
        cfb.setSector(s, Marked(s % 26));
    cfb.setEntries(1, fat);
    Load(cfb.build());
    test::UnreadableStretch bad(m_env.path() + QStringLiteral("/input.doc"),
                                CfbBuilder::offsetOf(8), CfbBuilder::offsetOf(11));
    ASSERT_TRUE(m_engine.LoadAllocationTables());

    QByteArray across;
    for (int s = 2; s <= 19; ++s)
        across += s >= 8 && s <= 10 ? QByteArray(512, '\0') : SectorOfInput(s);
    EXPECT_EQ(test::ReadFile(m_engine.ExtractChain(2)), across);
    QByteArray after;
    for (int s = 24; s <= 30; ++s)
        after += SectorOfInput(s);
    EXPECT_EQ(test::ReadFile(m_engine.ExtractChain(24)), after);
    EXPECT_GT(bad.failedReads(), 0);
}

TEST_F(CompoundReading, DestructorRemovesTheTemporaryFolder) {
    std::optional<CDocRepairEngine> engine(std::in_place);
    const QString folder = GetEngineTempFolder();
    ASSERT_TRUE(test::WriteFile(folder + QStringLiteral("left-over"), "x"));
    engine.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
} // namespace mendora
