#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/RecordingControls.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/OfficePackages.h"
#include "tests/support/UnreadableStretch.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace mendora {
namespace {

using test::BuildZip;
using test::ZipEntry;

// Salvages a package given as bytes and returns the working folder's files.
class EntrySalvage : public ::testing::Test {
protected:
    QMap<QString, QByteArray> salvage(const QByteArray& package,
                                      platform::ProgressBar* progress = nullptr) {
        const QString input = m_root.root() + QStringLiteral("/input.docx");
        EXPECT_TRUE(test::WriteFile(input, package));
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        engine.m_progress = progress;
        EXPECT_TRUE(engine.OpenInputFile(input));
        EXPECT_TRUE(engine.ScanPackage());
        m_headers = engine.m_localHeaders;
        m_descriptors = engine.m_descriptors;
        // The input's bytes that the package's structure does not explain, zeros left out.
        QByteArray blanked = package;
        engine.m_explained.Blank(0, reinterpret_cast<unsigned char*>(blanked.data()),
                                 blanked.size());
        m_unexplained = blanked.replace('\0', QByteArray());
        m_archive = test::ReadFile(m_root.temp() + QStringLiteral("temp12temp.zip"));
        m_archiveCheck = -2;
        if (!m_archive.isEmpty())
            m_archiveCheck =
                test::RunUnzip({QStringLiteral("-tqq"), m_root.temp() + "temp12temp.zip"});
        return test::ReadTree(m_root.workingFolder());
    }

    test::ScopedTempRoot m_root;
    std::vector<std::int64_t> m_headers;
    std::vector<std::int64_t> m_descriptors;
    QByteArray m_unexplained;
    QByteArray m_archive;
    int m_archiveCheck = -2;
};

QByteArray text(int size, char seed) {
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(static_cast<char>('a' + (seed + i * 7 + i / 13) % 26));
    return b;
}

TEST_F(EntrySalvage, CutCentralDirectoryGivesTheSameWorkingFolder) {
    const std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", text(300, 1)},
        {"word/document.xml", text(5000, 2)},
        {"word/media/image1.png", text(700, 3), false},
        {"docProps/app.xml", text(200, 4), true, true},
    };
    const QByteArray intact = BuildZip(entries);
    const auto fromIntact = salvage(intact);
    const auto fromCut = salvage(intact.left(test::CentralDirectoryOffset(intact)));
    ASSERT_EQ(fromIntact.size(), 4);
    EXPECT_EQ(fromIntact, fromCut);
    for (const ZipEntry& e : entries)
        EXPECT_EQ(fromCut.value(QString::fromLatin1(e.name)), e.content) << e.name.constData();
}

TEST(RecordSignatures, EverySignatureLyingWholeInTheBlockIsRecorded) {
    test::ScopedTempRoot root;
    struct Case {
        int at;
        bool recorded;
    } cases[] = {{0, true}, {65531, true}, {65532, true}, {65533, false}, {65535, false}};
    for (const Case& c : cases) {
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        std::vector<unsigned char> block(65536, 0);
        std::memcpy(block.data() + c.at, "PK\x03\x04", 4 - (c.at > 65532 ? c.at - 65532 : 0));
        engine.RecordSignatures(block.data(), 65536, 3 * 65536);
        if (c.recorded)
            EXPECT_EQ(engine.m_localHeaders, std::vector<std::int64_t>{3 * 65536 + c.at}) << c.at;
        else
            EXPECT_TRUE(engine.m_localHeaders.empty()) << c.at;
    }
}

TEST_F(EntrySalvage, ProgressMovesOncePerWholeBlockAfterTheFirst) {
    platform::RecordingProgressBar bar;
    salvage(QByteArray(3 * 65536 + 10, 'x'), &bar);
    EXPECT_EQ(bar.positions(), (std::vector<int>{33, 66}));
    bar.clear();
    salvage(QByteArray(2 * 65536, 'x'), &bar);
    EXPECT_EQ(bar.positions(), (std::vector<int>{50}));
}

TEST_F(EntrySalvage, NameLengthOver260IsSkipped) {
    for (const int length : {260, 261}) {
        // Two levels: a single name part is limited to 255 bytes on disk.
        const QByteArray name = QByteArray(130, 'd') + '/' + QByteArray(length - 135, 'n') + ".txt";
        const auto files = salvage(BuildZip({{name, "body", false}}));
        EXPECT_EQ(files.size(), length == 260 ? 1 : 0) << length;
    }
}

TEST_F(EntrySalvage, DataDescriptorIsTakenOnlyWhenItsSizeFitsTheData) {
    const QByteArray content = text(4000, 5);
    const QByteArray deflated = test::RawDeflate(content);
    const std::uint32_t crc = test::Crc32(content);

    // Descriptor right after the data: its CRC and sizes go into both records.
    const auto files = salvage(BuildZip({{"d.xml", content, true, true}}, false));
    EXPECT_EQ(files.value("d.xml"), content);
    ASSERT_GT(m_archive.size(), 30);
    auto le32 = [](const QByteArray& b, qsizetype at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
    };
    const qsizetype central = m_archive.indexOf(QByteArrayLiteral("PK\x01\x02"));
    ASSERT_GT(central, 0);
    EXPECT_EQ(le32(m_archive, 14), crc);
    EXPECT_EQ(le32(m_archive, 18), static_cast<std::uint32_t>(deflated.size()));
    EXPECT_EQ(le32(m_archive, 22), static_cast<std::uint32_t>(content.size()));
    EXPECT_EQ(le32(m_archive, central + 16), crc);
    EXPECT_EQ(le32(m_archive, central + 20), static_cast<std::uint32_t>(deflated.size()));
    EXPECT_EQ(le32(m_archive, central + 24), static_cast<std::uint32_t>(content.size()));
    // The descriptor is not copied, so neither record announces one any more.
    EXPECT_EQ(m_archive[6] & 8, 0);
    EXPECT_EQ(m_archive[central + 8] & 8, 0);
    EXPECT_EQ(m_archiveCheck, 0);

    // A descriptor whose compressed size does not fit (a byte of junk before it): the header's
    // zero CRC and size stay in both records, the compressed size counts up to the descriptor.
    QByteArray shifted = BuildZip({{"d.xml", content, true, true}}, false);
    shifted.insert(shifted.indexOf(QByteArrayLiteral("PK\x07\x08")), 'J');
    salvage(shifted);
    const qsizetype central2 = m_archive.indexOf(QByteArrayLiteral("PK\x01\x02"));
    ASSERT_GT(central2, 0);
    EXPECT_EQ(le32(m_archive, 14), 0u);
    EXPECT_EQ(le32(m_archive, 22), 0u);
    EXPECT_EQ(le32(m_archive, central2 + 16), 0u);
    EXPECT_EQ(le32(m_archive, central2 + 20), static_cast<std::uint32_t>(deflated.size() + 1));
    EXPECT_EQ(le32(m_archive, central2 + 24), 0u);
    EXPECT_EQ(m_archive[central2 + 8] & 8, 8);
}

TEST_F(EntrySalvage, DeflatedEntryRunningToTheEndOfTheInput) {
    const QByteArray content = text(9000, 6);
    const auto files = salvage(BuildZip({{"word/document.xml", content}}, false));
    EXPECT_EQ(files.value("word/document.xml"), content);
    const qsizetype central = m_archive.indexOf(QByteArrayLiteral("PK\x01\x02"));
    const qsizetype end = m_archive.indexOf(QByteArrayLiteral("PK\x05\x06"));
    ASSERT_GT(central, 0);
    ASSERT_EQ(end, central + 46 + 17);
    const auto dataLength = central - 30 - 17;
    EXPECT_EQ(static_cast<unsigned char>(m_archive[central + 20]) |
                  static_cast<unsigned char>(m_archive[central + 21]) << 8,
              dataLength);
    EXPECT_EQ(static_cast<unsigned char>(m_archive[end + 16]) |
                  static_cast<unsigned char>(m_archive[end + 17]) << 8,
              central);
    EXPECT_EQ(m_archiveCheck, 0);
}

// A deflated entry damaged part way gives what decodes before the damage: the reader's error at
// the damage must not take the decoded bytes with it.
TEST_F(EntrySalvage, DamagedDeflatedEntryKeepsWhatDecodesBeforeTheDamage) {
    QByteArray content;
    std::uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        content.append(static_cast<char>('a' + (seed >> 16) % 26));
    }
    const qsizetype dataStart = 30 + 17;
    QByteArray garbled = BuildZip({{"word/document.xml", content}}, false);
    garbled.replace(dataStart + (garbled.size() - dataStart) * 3 / 4, 64, QByteArray(64, '\xFF'));
    // Written with a data descriptor, as the office suites write, and cut before it.
    const QByteArray withDescriptor = BuildZip({{"word/document.xml", content, true, true}}, false);
    const QByteArray cut = withDescriptor.left(dataStart + (withDescriptor.size() - dataStart) / 2);
    // Written with its sizes in the header, as Word writes, and cut.
    const QByteArray plain = BuildZip({{"word/document.xml", content}}, false);
    const QByteArray plainCut = plain.left(dataStart + (plain.size() - dataStart) / 2);
    for (const QByteArray& package : {garbled, cut, plainCut}) {
        const QByteArray salvaged = salvage(package).value("word/document.xml");
        EXPECT_GT(salvaged.size(), 5000);
        EXPECT_TRUE(content.startsWith(salvaged.left(5000)));
    }
}

// Paragraphs of words of random letters: deflate codes such parts in dynamic blocks, as it does
// real document parts.
QByteArray paragraphs(int count, std::uint32_t seed) {
    QByteArray doc = "<w:document><w:body>";
    for (int i = 0; i < count; ++i) {
        doc += "<w:p><w:r><w:t>";
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1664525u + 1013904223u;
            doc.append(static_cast<char>('a' + (seed >> 24) % 26));
        }
        doc += "</w:t></w:r></w:p>";
    }
    return doc + "</w:body></w:document>";
}

void zeroAt(QByteArray& bytes, qsizetype at, qsizetype count) {
    ASSERT_GE(at, 0);
    bytes.replace(at, count, QByteArray(count, '\0'));
}

// The document part's header at each of the last offsets of a scan block, and where its
// signature runs across two blocks: the part is found, and the stored entry before it ends
// where the header begins.
TEST_F(EntrySalvage, HeaderAtTheEdgeOfAScanBlockIsSalvaged) {
    const QByteArray document = paragraphs(400, 7);
    const QByteArray styles = paragraphs(50, 8);
    const QByteArray fillName = "word/fill.bin";
    for (const qsizetype at : {65531, 65532, 65533, 65534, 65535, 65536, 2 * 65536 - 2}) {
        const QByteArray fill = text(static_cast<int>(at - 30 - fillName.size()), 9);
        const QByteArray package = BuildZip({{fillName, fill, false},
                                             {"word/document.xml", document},
                                             {"word/styles.xml", styles}});
        ASSERT_EQ(package.indexOf("word/document.xml") - 30, at) << at;
        const auto files = salvage(package);
        EXPECT_EQ(files.value("word/document.xml"), document) << at;
        EXPECT_EQ(files.value(QString::fromLatin1(fillName)), fill) << at;
        EXPECT_EQ(files.value("word/styles.xml"), styles) << at;
        EXPECT_EQ(std::count(m_headers.begin(), m_headers.end(), std::int64_t(at)), 1) << at;

        // A new engine clears the working folder: the part is read from a copy.
        const QString part = m_root.root() + QStringLiteral("/document.xml");
        ASSERT_TRUE(test::WriteFile(part, files.value("word/document.xml")));
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        const QString textPath = engine.ExtractDocumentText(part);
        QByteArray expected;
        for (qsizetype i = document.indexOf("<w:t>"); i >= 0; i = document.indexOf("<w:t>", i + 1))
            expected += "\r\n" + document.mid(i + 5, 8);
        EXPECT_EQ(test::ReadFile(textPath), expected) << at;
    }
}

// The local header of the entry after the document part is zeroed, so the part's copy runs on
// through its neighbour's data; the part's stream ends cleanly where its records say it ends,
// and the part comes out byte for byte, with nothing of the neighbour behind it. The neighbour
// itself comes out where the package's directory states it, and not without the directory.
TEST_F(EntrySalvage, IntactEntryBeforeAZeroedHeaderComesOutExact) {
    const QByteArray document = paragraphs(3000, 1);
    const QByteArray styles = paragraphs(2000, 2);
    const QByteArray fonts = paragraphs(300, 3);
    enum class Extra { None, DescriptorLost, HeaderSizesDamaged };
    struct Case {
        const char* name;
        bool descriptor;
        Extra extra;
    } cases[] = {
        {"sizes in the header", false, Extra::None},
        {"sizes in a data descriptor", true, Extra::None},
        {"descriptor lost as well: nothing says the end is wrong", true, Extra::DescriptorLost},
        {"header sizes damaged, its CRC right", false, Extra::HeaderSizesDamaged},
    };
    for (const bool directory : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(directory ? "with the directory" : "without the directory");
            QByteArray package = BuildZip({{"[Content_Types].xml", text(300, 1)},
                                           {"word/document.xml", document, true, c.descriptor},
                                           {"word/styles.xml", styles},
                                           {"word/fontTable.xml", fonts}},
                                          directory);
            const qsizetype documentHeader = package.indexOf("word/document.xml") - 30;
            zeroAt(package, package.indexOf("word/styles.xml") - 30, 30);
            if (c.extra == Extra::DescriptorLost)
                zeroAt(package, package.indexOf(QByteArrayLiteral("PK\x07\x08")), 4);
            if (c.extra == Extra::HeaderSizesDamaged)
                package.replace(documentHeader + 18, 8,
                                QByteArray("\x13\x57\x9b\xdf\x02\x46\x8a\xce", 8));
            const auto files = salvage(package);
            EXPECT_EQ(files.value("word/document.xml"), document) << c.name;
            if (directory) {
                EXPECT_EQ(files.value("word/styles.xml"), styles) << c.name;
            } else {
                EXPECT_FALSE(files.contains("word/styles.xml")) << c.name;
            }
            EXPECT_EQ(files.value("word/fontTable.xml"), fonts) << c.name;
        }
}

// An entry whose data is two deflate streams one after the other: the first ends cleanly well
// before the data does. Whether that end is the entry's end is for its records to say; where
// they contradict it the decoding goes on and finds the second stream.
TEST_F(EntrySalvage, CleanEndIsTheEntrysEndUnlessItsRecordsContradictIt) {
    const QByteArray first = paragraphs(2000, 4);
    const QByteArray second = paragraphs(2000, 5);
    const QByteArray data = test::RawDeflate(first) + test::RawDeflate(second);
    const auto size = [](const QByteArray& b) { return static_cast<std::uint32_t>(b.size()); };
    struct Case {
        const char* name;
        bool descriptor;
        QByteArray stated;
        bool descriptorLost;
        QByteArray expected;
    } cases[] = {
        {"header states both streams", false, first + second, false, first + second},
        {"descriptor states both streams", true, first + second, false, first + second},
        {"header states the first stream", false, first, false, first},
        {"descriptor states the first stream", true, first, false, first},
        {"nothing stated", true, first + second, true, first},
    };
    for (const Case& c : cases) {
        ZipEntry entry{"word/document.xml", QByteArray(), true, c.descriptor};
        entry.data = data;
        entry.size = size(c.stated);
        entry.crc = test::Crc32(c.stated);
        // The entry's own records alone: a directory of the package would state its extent.
        QByteArray package = BuildZip({entry, {"word/styles.xml", text(500, 6)}}, false);
        if (c.descriptorLost)
            zeroAt(package, package.indexOf(QByteArrayLiteral("PK\x07\x08")), 4);
        EXPECT_EQ(salvage(package).value("word/document.xml"), c.expected) << c.name;
    }
}

// A package stored in an entry (an embedded document) carries local headers of its own, with
// names that collide with the package's. The entry's records state its extent, and the next
// record begins where it ends: they are bytes of that data, confirmed or not, and the package's
// own parts stay.
TEST_F(EntrySalvage, PackageStoredInAnEntryKeepsItsHeadersToItself) {
    const QByteArray outerDocument = paragraphs(300, 11);
    const QByteArray outerPicture = text(900, 13);
    const QByteArray styles = text(400, 18);
    const QByteArray innerDocument = paragraphs(200, 12);
    const QByteArray inner = BuildZip({{"[Content_Types].xml", text(200, 15)},
                                       {"word/document.xml", innerDocument},
                                       {"word/media/image1.png", text(700, 14), false},
                                       {"docProps/app.xml", text(100, 16), true, true}});
    const QByteArray embeddedName = "word/embeddings/Microsoft_Word_Document.docx";
    enum class Holder { Stored, StoredWithDescriptor, DeflatedInStoredBlocks, CrcWrong };
    struct Case {
        const char* name;
        Holder holder;
        bool centralDirectory;
    } cases[] = {
        {"stored", Holder::Stored, true},
        {"stored, central directory cut off", Holder::Stored, false},
        {"stored with a data descriptor", Holder::StoredWithDescriptor, true},
        {"deflated in stored blocks", Holder::DeflatedInStoredBlocks, false},
        {"CRC that the data does not confirm", Holder::CrcWrong, true},
    };
    for (const Case& c : cases) {
        ZipEntry embedded{embeddedName, inner, false};
        if (c.holder == Holder::StoredWithDescriptor)
            embedded.descriptor = true;
        if (c.holder == Holder::DeflatedInStoredBlocks || c.holder == Holder::CrcWrong) {
            embedded.deflated = c.holder == Holder::DeflatedInStoredBlocks;
            embedded.data = embedded.deflated ? test::StoredBlocks(inner) : inner;
            embedded.size = static_cast<std::uint32_t>(inner.size());
            embedded.crc = test::Crc32(inner) ^ (c.holder == Holder::CrcWrong ? 1u : 0u);
        }
        const auto files = salvage(BuildZip({{"[Content_Types].xml", text(300, 17)},
                                             {"word/document.xml", outerDocument},
                                             {"word/media/image1.png", outerPicture, false},
                                             embedded,
                                             {"word/styles.xml", styles}},
                                            c.centralDirectory));
        EXPECT_EQ(files.value("word/styles.xml"), styles) << c.name;
        EXPECT_EQ(files.value("word/document.xml"), outerDocument) << c.name;
        EXPECT_EQ(files.value("word/media/image1.png"), outerPicture) << c.name;
        EXPECT_EQ(files.value("[Content_Types].xml"), text(300, 17)) << c.name;
        EXPECT_EQ(files.value(QString::fromLatin1(embeddedName)), inner) << c.name;
        EXPECT_FALSE(files.contains("docProps/app.xml")) << c.name;
    }
    // An entry whose bytes merely hold a signature is one that its record confirms whole.
    const QByteArray signatureInData = "abcPK\x03\x04xyz";
    EXPECT_EQ(salvage(BuildZip({{"s.bin", signatureInData, false}}, false)).value("s.bin"),
              signatureInData);
}

// A real-shaped document with a document or a workbook embedded in it, stored or deflated (in
// the stored blocks that a compressor writes for data that does not compress), and damaged
// inside the embedding the ways real damage takes: one byte flipped, so that no CRC confirms
// the entry; the input cut inside it; its first local header zeroed. The document's own parts
// come out byte for byte as from the intact package, the embedding as far as it reaches, and
// nothing of the embedded package besides.
TEST_F(EntrySalvage, DamagedEmbeddedPackageLeavesThePackagesOwnParts) {
    const QByteArray ownPicture = text(1500, 3);
    const QByteArray innerDocx = BuildZip(test::WordDocumentEntries(
        test::WordDocumentXml({"Embedded words", "that are not the document's"}),
        {{"word/media/image1.png", text(1200, 5), false}}, "Embedded"));
    const QByteArray innerXlsx =
        BuildZip(test::WorkbookEntries({"Quarter", "Revenue", "Costs", "Margin"}));
    const QByteArray embeddingName = "word/embeddings/Microsoft_Embedded_Object.bin";
    enum class Damage { FlippedByte, CutInside, FirstHeaderZeroed };
    for (const QByteArray& inner : {innerDocx, innerXlsx}) {
        for (const bool deflated : {false, true}) {
            ZipEntry embedding{embeddingName, inner, false};
            if (deflated) {
                embedding.deflated = true;
                embedding.data = test::StoredBlocks(inner);
                embedding.size = static_cast<std::uint32_t>(inner.size());
                embedding.crc = test::Crc32(inner);
            }
            const std::vector<ZipEntry> entries = test::WordDocumentEntries(
                test::WordDocumentXml({"The quarterly report", "as agreed on Monday"}),
                {{"word/media/image1.png", ownPicture}, embedding});
            const QByteArray intact = BuildZip(entries);
            const auto fromIntact = salvage(intact);
            ASSERT_EQ(fromIntact.value(QString::fromLatin1(embeddingName)), inner);
            // Where the embedded package's bytes begin: after the stored block's 5-byte head.
            const qsizetype innerStart =
                intact.indexOf(embeddingName) + embeddingName.size() + (deflated ? 5 : 0);
            const qsizetype cutAt = inner.size() / 2;
            for (const Damage damage :
                 {Damage::FlippedByte, Damage::CutInside, Damage::FirstHeaderZeroed}) {
                SCOPED_TRACE(testing::Message()
                             << (inner == innerDocx ? "docx" : "xlsx") << " deflated " << deflated
                             << " damage " << static_cast<int>(damage));
                QByteArray package = intact;
                QByteArray damagedInner = inner;
                auto expected = fromIntact;
                if (damage == Damage::FlippedByte) {
                    package[innerStart + cutAt] =
                        static_cast<char>(package[innerStart + cutAt] ^ 0x10);
                    damagedInner[cutAt] = package[innerStart + cutAt];
                } else if (damage == Damage::FirstHeaderZeroed) {
                    zeroAt(package, innerStart, 30);
                    zeroAt(damagedInner, 0, 30);
                } else {
                    package.truncate(innerStart + cutAt);
                    damagedInner.truncate(cutAt);
                    // The parts after the embedding are gone with the rest of the input.
                    for (const char* gone : {"word/settings.xml", "word/styles.xml",
                                             "docProps/core.xml", "docProps/app.xml"})
                        expected.remove(QString::fromLatin1(gone));
                }
                expected.insert(QString::fromLatin1(embeddingName), damagedInner);
                EXPECT_EQ(salvage(package), expected);
            }
        }
    }
}

// A document with a document embedded after its document part, stored or deflated (in the stored
// blocks that a compressor writes for data that does not compress), whose embedding lost its own
// local header or the size in it: the sector holding that header zeroed, one byte of its
// signature flipped, its size field damaged; or written with its sizes in a data descriptor and
// the input cut inside the embedding or its descriptor. The document's own parts come out byte
// for byte as from the intact package, the embedding whole where its bytes are intact, and
// nothing of the embedded package besides.
TEST_F(EntrySalvage, EmbeddedPackageThatLostItsOwnHeaderNeverReplacesTheDocumentsParts) {
    constexpr qsizetype kSector = 512;
    const QByteArray inner = BuildZip(test::WordDocumentEntries(
        test::WordDocumentXml({"Twenty words of an embedded document", "that are not the host's"}),
        {{"word/media/image1.png", text(1200, 5), false}}, "Embedded"));
    const QByteArray embeddingName = "word/embeddings/Microsoft_Word_Document.docx";
    enum class Damage {
        SectorZeroed,
        SignatureFlipped,
        SizeFieldDamaged,
        SizeFieldDamagedDirectoryCut,
        DescriptorCutInData,
        DescriptorCutInDescriptor
    };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"the sector with the embedding's header zeroed", Damage::SectorZeroed},
        {"one byte of the embedding's signature flipped", Damage::SignatureFlipped},
        {"the embedding's size field damaged", Damage::SizeFieldDamaged},
        {"the size field damaged, the directory cut off", Damage::SizeFieldDamagedDirectoryCut},
        {"sizes in a descriptor, cut inside the embedding", Damage::DescriptorCutInData},
        {"sizes in a descriptor, cut inside the descriptor", Damage::DescriptorCutInDescriptor},
    };
    for (const bool deflated : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (deflated ? ", deflated" : ", stored"));
            const bool descriptor = c.damage == Damage::DescriptorCutInData ||
                                    c.damage == Damage::DescriptorCutInDescriptor;
            ZipEntry embedding{embeddingName, inner, false, descriptor};
            if (deflated) {
                embedding.deflated = true;
                embedding.data = test::StoredBlocks(inner);
                embedding.size = static_cast<std::uint32_t>(inner.size());
                embedding.crc = test::Crc32(inner);
            }
            // A stored picture before the embedding puts the embedding's header at the start of a
            // sector, so that zeroing that sector takes nothing of the document's own parts.
            const auto build = [&](int padding) {
                return test::WordDocumentEntries(
                    test::WordDocumentXml({"The quarterly report", "as agreed on Monday"}),
                    {{"word/media/image1.png", text(padding, 3), false}, embedding});
            };
            QByteArray probe = BuildZip(build(1000));
            const qsizetype probeHeader = probe.indexOf(embeddingName) - 30;
            const int padding =
                1000 + static_cast<int>((kSector - probeHeader % kSector) % kSector);
            const QByteArray intact = BuildZip(build(padding));
            const qsizetype header = intact.indexOf(embeddingName) - 30;
            ASSERT_EQ(header % kSector, 0);
            const auto fromIntact = salvage(intact);
            ASSERT_EQ(fromIntact.value(QString::fromLatin1(embeddingName)), inner);

            const qsizetype innerStart = header + 30 + embeddingName.size() + (deflated ? 5 : 0);
            QByteArray package = intact;
            auto expected = fromIntact;
            std::optional<QByteArray> embedded = inner;
            switch (c.damage) {
            case Damage::SectorZeroed:
                zeroAt(package, header, kSector);
                embedded = deflated ? std::nullopt
                                    : std::optional<QByteArray>(
                                          QByteArray(kSector - 30 - embeddingName.size(), '\0') +
                                          inner.mid(kSector - 30 - embeddingName.size()));
                break;
            case Damage::SignatureFlipped:
                package[header + 1] = static_cast<char>(package[header + 1] ^ 0x01);
                break;
            case Damage::SizeFieldDamaged:
            case Damage::SizeFieldDamagedDirectoryCut:
                WriteLE32(reinterpret_cast<unsigned char*>(package.data() + header + 18),
                          static_cast<std::uint32_t>(inner.size() * 3 + 17));
                // The package's own directory, not the embedded package's, which comes first.
                // Without it nothing states how far a deflated embedding's data reaches: its
                // copy ends at the embedded package's first header, whose parts then stand for
                // the document's parts that come after the embedding; the document's parts that
                // came before stay.
                if (c.damage == Damage::SizeFieldDamagedDirectoryCut && deflated)
                    embedded = std::nullopt;
                if (c.damage == Damage::SizeFieldDamagedDirectoryCut)
                    package.truncate(ReadLE32(reinterpret_cast<const unsigned char*>(
                        intact.constData() + intact.size() - 22 + 16)));
                break;
            case Damage::DescriptorCutInData:
            case Damage::DescriptorCutInDescriptor: {
                const qsizetype cut =
                    c.damage == Damage::DescriptorCutInData
                        ? innerStart + inner.size() / 2
                        : package.indexOf("PK\x07\x08", innerStart + inner.size()) + 10;
                package.truncate(cut);
                if (c.damage == Damage::DescriptorCutInData)
                    embedded = inner.left(inner.size() / 2);
                // The parts after the embedding are gone with the rest of the input.
                for (const char* gone : {"word/settings.xml", "word/styles.xml",
                                         "docProps/core.xml", "docProps/app.xml"})
                    expected.remove(QString::fromLatin1(gone));
                break;
            }
            }
            auto files = salvage(package);
            for (const char* own : {"word/document.xml", "[Content_Types].xml", "_rels/.rels",
                                    "word/_rels/document.xml.rels", "word/media/image1.png"})
                EXPECT_EQ(files.value(QString::fromLatin1(own)), fromIntact.value(own)) << own;
            // Where the damage took bytes of a deflated embedding's stream, what it decodes to is
            // the decoder's; every other part is as expected.
            if (embedded) {
                expected.insert(QString::fromLatin1(embeddingName), *embedded);
            } else {
                expected.remove(QString::fromLatin1(embeddingName));
                files.remove(QString::fromLatin1(embeddingName));
            }
            EXPECT_EQ(files.keys(), expected.keys()) << files.keys().join(' ').toStdString();
            if (embedded) {
                EXPECT_EQ(files, expected);
            }
        }
    }
}

// A header inside the data that an entry states as its own, where neither the next record nor
// the data's CRC confirms that extent (both its size fields damaged, and no directory of the
// package to state it): the header may be an entry the package lost track of, so it is
// salvaged, but a part the package already holds is not replaced by its namesake there.
TEST_F(EntrySalvage, HeaderInsideAnEntrysStatedDataNeverReplacesAPartAlreadyHeld) {
    const QByteArray ownDocument = test::WordDocumentXml({"The document's own words"});
    const QByteArray ownPicture = text(800, 4);
    const QByteArray inner = BuildZip({{"word/document.xml", paragraphs(40, 2)},
                                       {"word/media/image1.png", text(600, 6), false},
                                       {"xl/workbook.xml", text(300, 7)}});
    const QByteArray embeddingName = "word/embeddings/oleObject1.bin";
    QByteArray package = BuildZip({{"word/document.xml", ownDocument},
                                   {"word/media/image1.png", ownPicture, false},
                                   {embeddingName, inner, false},
                                   {"word/styles.xml", text(500, 8)}},
                                  false);
    // The embedding's sizes three bytes too long: its end lands inside the next header.
    const qsizetype sizeField = package.indexOf(embeddingName) - 30 + 18;
    for (const qsizetype field : {sizeField, sizeField + 4})
        WriteLE32(reinterpret_cast<unsigned char*>(package.data() + field),
                  static_cast<std::uint32_t>(inner.size() + 3));
    const auto files = salvage(package);
    EXPECT_EQ(files.value("word/document.xml"), ownDocument);
    EXPECT_EQ(files.value("word/media/image1.png"), ownPicture);
    EXPECT_EQ(files.value("xl/workbook.xml"), text(300, 7));
}

// What the package's structure explains is no text of the input: the records with the names in
// them, and the data of every entry whose header was found, as far as the entry reaches. Bytes
// that no entry accounts for stay: text appended to the package, or a part whose header was lost.
TEST_F(EntrySalvage, StructureExplainsEveryByteThatAnEntryAccountsFor) {
    const QByteArray appended = "Notes typed after the package: call Anna on Friday.";
    const QByteArray lostPart = test::WordDocumentXml({"A part without its header"});
    const std::vector<ZipEntry> entries =
        test::WordDocumentEntries(test::WordDocumentXml({"Words of the document"}),
                                  {{"word/media/image1.png", text(900, 2), false},
                                   {"word/footer1.xml", text(400, 3), true, true}});
    struct Case {
        const char* name;
        QByteArray package;
        QByteArray unexplained;
    };
    const std::vector<ZipEntry> storedLost = {{"word/styles.xml", text(700, 4)},
                                              {"word/header1.xml", lostPart, false},
                                              {"docProps/app.xml", text(300, 5)}};
    QByteArray headerLost = BuildZip(storedLost, false);
    zeroAt(headerLost, headerLost.indexOf("word/header1.xml") - 30, 30 + 16);
    // Where the package's directory states the stored part, it is salvaged from there.
    QByteArray headerLostStated = BuildZip(storedLost);
    zeroAt(headerLostStated, headerLostStated.indexOf("word/header1.xml") - 30, 30 + 16);
    // A compressed part whose local header was lost is still stated by the directory.
    QByteArray deflatedHeaderLost = BuildZip({{"word/styles.xml", text(700, 4)},
                                              {"word/header1.xml", lostPart},
                                              {"docProps/app.xml", text(300, 5)}});
    zeroAt(deflatedHeaderLost, deflatedHeaderLost.indexOf("word/header1.xml") - 30, 30 + 16);
    const Case cases[] = {
        {"intact, with its central directory", BuildZip(entries), QByteArray()},
        {"central directory cut off", BuildZip(entries, false), QByteArray()},
        {"text appended", BuildZip(entries) + appended, appended},
        {"a stored part's header lost after a deflated part", headerLost, lostPart},
        {"the same, the directory stating the part", headerLostStated, QByteArray()},
        {"a deflated part's header lost, the directory stating it", deflatedHeaderLost,
         QByteArray()},
        {"the same behind prepended bytes", QByteArray(1000, '\0') + deflatedHeaderLost,
         QByteArray()},
    };
    for (const Case& c : cases) {
        salvage(c.package);
        EXPECT_EQ(m_unexplained, c.unexplained) << c.name;
    }
}

// A stored picture whose local header was lost, in a document without body text: zeroed, or its
// signature flipped so that its name stands in the input; with the package's directory, which
// states the picture, or with the directory cut off. The picture's bytes and what is left of its
// header are no text: nothing of the input is left unexplained.
TEST_F(EntrySalvage, PictureWhoseHeaderWasLostIsNoText) {
    const QByteArray pictures[] = {test::PictureBytes("PNG", 40, 30, Qt::darkCyan),
                                   test::PictureBytes("JPEG", 40, 30, Qt::darkRed)};
    for (const QByteArray& picture : pictures) {
        for (const bool zeroed : {true, false}) {
            for (const bool directory : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << picture.left(4).toHex().constData()
                             << (zeroed ? " header zeroed" : " signature flipped")
                             << (directory ? ", directory" : ", no directory"));
                const auto files = salvage(test::PictureHeaderLost(picture, zeroed, directory));
                EXPECT_EQ(m_unexplained, QByteArray());
                EXPECT_EQ(files.contains("word/media/image1.png"), directory);
                if (directory) {
                    EXPECT_EQ(files.value("word/media/image1.png"), picture);
                }
            }
        }
    }
}

// Every entry's data zeroed, its header intact: zeros are what a wiped stretch of disk holds,
// not a part, so no part of zeros alone is salvaged, nor a deflated part that decodes to
// nothing. A part with one byte of its own stays, and so does an empty one.
TEST_F(EntrySalvage, PartOfZerosAloneIsNoSalvagedPart) {
    const QByteArray picture = text(510, 6);
    for (const bool deflated : {false, true}) {
        std::vector<ZipEntry> entries = test::WithDataZeroed(test::WordDocumentEntries(
            test::WordDocumentXml({"Nothing of this survives"}),
            {{"word/media/image1.png", picture, deflated}, {"word/empty.bin", "", false}}));
        const auto zeroed = salvage(BuildZip(entries));
        EXPECT_EQ(zeroed.keys(), QStringList{"word/empty.bin"}) << deflated;

        if (!deflated) {
            entries[4].data[100] = 'x';
            const auto oneByte = salvage(BuildZip(entries));
            EXPECT_EQ(oneByte.keys(), (QStringList{"word/empty.bin", "word/media/image1.png"}));
        }
    }
}

TEST_F(EntrySalvage, ZeroDataBytes) {
    const auto stored = salvage(BuildZip({{"empty.txt", "", false}}, false));
    EXPECT_EQ(stored.keys(), QStringList{"empty.txt"});
    EXPECT_TRUE(stored.value("empty.txt").isEmpty());

    // A deflated entry whose data is cut off right after its name writes no records.
    QByteArray headerOnly = BuildZip({{"gone.xml", text(100, 7)}}, false);
    headerOnly.truncate(30 + 8);
    EXPECT_TRUE(salvage(headerOnly).isEmpty());
    EXPECT_EQ(m_archive.size(), 38);
}

TEST_F(EntrySalvage, TheLaterOfTwoHeadersWithOneNameWins) {
    const auto files = salvage(BuildZip({{"same.xml", "first"}, {"same.xml", "second"}}));
    EXPECT_EQ(files.value("same.xml"), QByteArray("second"));
}

// A part named again is written over the earlier file in place: what the later header gives is
// all the part holds, however long the earlier one was and however the two were compressed.
TEST_F(EntrySalvage, ALaterNamesakeLeavesNothingOfTheEarlierPart) {
    std::vector<ZipEntry> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(
            {"word/header1.xml", text(i % 2 ? 40 : 3000, static_cast<char>(i % 20)), i % 3 == 0});
    many.push_back({"word/header1.xml", "the last header's own words", false});
    const struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        QByteArray kept;
    } cases[] = {
        {"deflated, long then short", {{"h.xml", text(5000, 1)}, {"h.xml", "short"}}, "short"},
        {"stored, long then short",
         {{"h.xml", text(5000, 1), false}, {"h.xml", "short", false}},
         "short"},
        {"stored, then a shorter deflated one",
         {{"h.xml", text(5000, 1), false}, {"h.xml", text(70, 2)}},
         text(70, 2)},
        {"deflated, then a shorter stored one",
         {{"h.xml", text(5000, 1)}, {"h.xml", text(70, 3), false}},
         text(70, 3)},
        {"short then long", {{"h.xml", "short", false}, {"h.xml", text(5000, 4)}}, text(5000, 4)},
        {"then an empty one", {{"h.xml", text(5000, 1), false}, {"h.xml", "", false}}, ""},
        {"a thousand of one name", many, "the last header's own words"},
    };
    for (const Case& c : cases) {
        for (const bool directory : {true, false}) {
            const auto files = salvage(BuildZip(c.entries, directory));
            ASSERT_EQ(files.size(), 1) << c.name;
            EXPECT_EQ(files.first(), c.kept) << c.name << " " << directory;
        }
    }
}

TEST_F(EntrySalvage, EveryOneEntryArchivePassesUnzipTest) {
    const std::vector<std::vector<ZipEntry>> packages = {
        {{"a.xml", text(3000, 8)}},
        {{"b.xml", text(3000, 9), true, true}},
        {{"c.xml", text(70000, 10)}},
        {{"d/e.xml", text(10, 11)}, {"f.txt", "tail", false}},
        // The archive of a short entry is written over that of a long one.
        {{"long.xml", text(90000, 12), true, true}, {"short.xml", text(10, 13), true, true}},
    };
    for (const auto& entries : packages) {
        for (const bool central : {true, false}) {
            salvage(BuildZip(entries, central));
            EXPECT_EQ(m_archiveCheck, 0) << entries[0].name.constData();
            const ZipEntry& last = entries.back();
            if (last.deflated) {
                const qsizetype n = last.name.size();
                EXPECT_EQ(m_archive.size(),
                          30 + n + test::RawDeflate(last.content).size() + 46 + n + 22)
                    << last.name.constData();
            }
        }
    }
}

TEST_F(EntrySalvage, BackslashSeparatesFoldersAsSlashDoes) {
    const auto files = salvage(BuildZip(
        {{"word\\sub\\doc.xml", "deflated"}, {"word\\stored.txt", "stored", false}}, false));
    EXPECT_EQ(files.keys(), (QStringList{"word/stored.txt", "word/sub/doc.xml"}));
    EXPECT_EQ(files.value("word/sub/doc.xml"), QByteArray("deflated"));
}

TEST_F(EntrySalvage, NamesLeadingOutsideTheWorkingFolderAreSkipped) {
    const QByteArray absolute = QFile::encodeName(m_root.root()) + "/absolute.txt";
    const std::vector<QByteArray> names = {"../escape1.txt",
                                           "../../escape2.txt",
                                           "word/../../escape3.txt",
                                           "/escape4.txt",
                                           absolute,
                                           "\\escape5.txt",
                                           "..",
                                           "..\\escape6.txt",
                                           "word\\..\\..\\escape7.txt",
                                           "ok/inside.txt"};
    for (const bool deflated : {true, false}) {
        std::vector<ZipEntry> entries;
        for (const QByteArray& n : names)
            entries.push_back({n, "payload", deflated});
        const auto files = salvage(BuildZip(entries));
        EXPECT_EQ(files.keys(), QStringList{"ok/inside.txt"});
        QStringList escaped = test::ListTree(m_root.root());
        escaped.removeIf([](const QString& p) {
            return !p.contains(QStringLiteral("escape")) && !p.contains(QStringLiteral("absolute"));
        });
        EXPECT_TRUE(escaped.isEmpty()) << escaped.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(absolute)));
        EXPECT_FALSE(QFile::exists("/escape4.txt"));
    }
}

QByteArray randomText(int size, std::uint32_t seed) {
    QByteArray b;
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b.append(static_cast<char>('a' + (seed >> 16) % 26));
    }
    return b;
}

// A stretch in the middle of one entry's data that the disk cannot read, as bad sectors: the scan
// goes on past it, and the entries before and after it come out exact.
TEST(EntrySalvageFileErrors, AnUnreadableStretchCostsOnlyTheEntryItLiesIn) {
    test::ScopedTempRoot root;
    const std::vector<ZipEntry> entries = {
        {"word/a.xml", randomText(20000, 1)},
        {"word/b.xml", randomText(20000, 2)},
        {"word/c.xml", randomText(20000, 3)},
        {"word/d.bin", randomText(3000, 4), false},
    };
    const QByteArray package = BuildZip(entries);
    const qsizetype bData = package.indexOf("word/b.xml") + 10;
    const qsizetype cHeader = package.indexOf("PK\x03\x04", bData);
    ASSERT_GT(cHeader - bData, 4096);
    const std::int64_t middle = (bData + cHeader) / 2;
    const QString input = root.root() + "/input.docx";
    ASSERT_TRUE(test::WriteFile(input, package));

    CDocxRepairEngine engine(QStringLiteral(".docx"));
    test::UnreadableStretch bad(input, middle - 700, middle + 700);
    ASSERT_TRUE(engine.OpenInputFile(input));
    EXPECT_TRUE(engine.ScanPackage());
    EXPECT_GT(bad.failedReads(), 0);
    const auto files = test::ReadTree(root.workingFolder());
    for (const char* name : {"word/a.xml", "word/c.xml", "word/d.bin"}) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const ZipEntry& e) { return e.name == name; });
        EXPECT_EQ(files.value(QString::fromLatin1(name)), entry->content) << name;
    }
}

TEST(EntrySalvageFileErrors, AFullDiskEndsTheSalvage) {
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to stand in for a full disk";
    test::ScopedTempRoot root;
    const QString input = root.root() + "/input.docx";
    test::WriteFile(input, BuildZip({{"a.xml", text(500, 1)}, {"b.txt", "later", false}}));
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    // The one-entry archive lands on a device that refuses every write.
    ASSERT_TRUE(QFile::link("/dev/full", root.temp() + "temp12temp.zip"));
    ASSERT_TRUE(engine.OpenInputFile(input));
    EXPECT_FALSE(engine.ScanPackage());
    EXPECT_TRUE(test::ReadTree(root.workingFolder()).isEmpty());
}

} // namespace
} // namespace mendora
