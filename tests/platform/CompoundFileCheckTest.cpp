/*
 * Tests IsWholeWordCompoundFile, which decides whether a byte array holds a complete Word 97-2003
 * compound file. WordFile builds a valid one through CfbBuilder, and each case cuts, shortens or
 * rewrites it to show one way a file can fall short of whole.
 */
#include "platform/CompoundFileCheck.h"
#include "tests/support/CfbBuilder.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace mendora::platform {
namespace {

using test::CfbBuilder;

// A Word 97-2003 document as the office lays one out: the FAT in sector 0, "WordDocument" in
// sectors 1 to 8, the directory in sector 9 and "1Table" in the mini stream of sector 10.
QByteArray WordFile(std::uint32_t wordSize = 4096, int wordSectors = 8) {
    // 128 four-byte entries fill exactly one 512-byte FAT sector.
    CfbBuilder cfb;
    std::vector<std::int32_t> fat(128, CfbBuilder::kFree);
    fat[0] = CfbBuilder::kFatSector;
    // The WordDocument chain runs from sector 1 to sector wordSectors; WordFile(4096, 6) chains 6
    // sectors, 3072 bytes, for a stream that claims 4096.
    for (int s = 1; s < wordSectors; ++s)
        fat[static_cast<size_t>(s)] = s + 1;
    fat[static_cast<size_t>(wordSectors)] = CfbBuilder::kEndOfChain;
    fat[9] = CfbBuilder::kEndOfChain;
    fat[10] = CfbBuilder::kEndOfChain;
    cfb.setEntries(0, fat).setHeaderDifat(0, 0).setDirectoryStart(9);
    // Sectors 1 to 8 are written whatever the chain length, so the short-chain case differs only
    // in its FAT.
    for (int s = 1; s <= 8; ++s)
        cfb.setSector(s, QByteArray(512, 'w'));
    cfb.setSector(10, QByteArray(512, 't'));
    cfb.setDirectoryEntry(9, 0, "Root Entry", 5, 10, 512)
        .setDirectoryEntry(9, 1, "WordDocument", 2, 1, wordSize)
        .setDirectoryEntry(9, 2, "1Table", 2, 0, 300);
    return cfb.build();
}

TEST(CompoundFileCheck, WholeWordDocumentsPassAndCutOnesDoNot) {
    const struct {
        const char* label;
        std::function<QByteArray()> bytes;
        bool whole;
    } cases[] = {
        {"a whole document", [] { return WordFile(); }, true},
        {"a root entry alone, as the office saves short of room",
         [] {
             CfbBuilder cfb;
             cfb.setEntries(0, {CfbBuilder::kFatSector, CfbBuilder::kEndOfChain})
                 .setHeaderDifat(0, 0)
                 .setDirectoryStart(1)
                 .setDirectoryEntry(1, 0, "Root Entry", 5, CfbBuilder::kEndOfChain, 0);
             return cfb.build();
         },
         false},
        {"cut inside its streams", [] { return WordFile().left(6 * 512); }, false},
        {"a stream longer than its chain", [] { return WordFile(4096, 6); }, false},
        {"a WordDocument without bytes", [] { return WordFile(0); }, false},
        {"a mini stream cut off",
         [] {
             QByteArray b = WordFile();
             // Sector n starts at (n + 1) * 512 after the 512-byte header, so this is directory
             // sector 9, entry 0 (the root), whose stream size sits at offset 120: the root now
             // claims 2048 bytes of mini stream while only one 512-byte sector is chained.
             qToLittleEndian<std::int32_t>(2048, b.data() + (9 + 1) * 512 + 120);
             return b;
         },
         false},
        {"no compound file", [] { return QByteArray(4096, 'x'); }, false},
        {"another sector size is not judged",
         [] {
             QByteArray b = WordFile().left(512);
             // Offset 30 is the header's sector shift; 12 means 4096-byte sectors, which the check
             // does not judge, so even the bare 512-byte header passes.
             qToLittleEndian<std::uint16_t>(12, b.data() + 30);
             return b;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsWholeWordCompoundFile(c.bytes()), c.whole);
    }
}

} // namespace
} // namespace mendora::platform
