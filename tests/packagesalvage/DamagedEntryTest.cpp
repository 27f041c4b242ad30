// Deflated entries that are damaged or hostile: decoding goes on past damage, and what an entry
// may inflate to is bounded.
#include "packagesalvage/CDocxRepairEngine.h"
#include "packagesalvage/EntryEvidence.h"
#include "packagesalvage/TolerantInflater.h"
#include "platform/RecordingControls.h"
#include "tests/support/FakeWordServer.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cstring>

#include <gtest/gtest.h>

namespace mendora {
namespace {

using test::BuildZip;
using test::ZipEntry;

constexpr std::int64_t kMiB = 1024 * 1024;

// A repeatable run of pseudo-random bytes.
QByteArray noise(int size, std::uint32_t seed) {
    QByteArray b(size, '\0');
    for (char& c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return b;
}

// Distinct words of random letters: their letters are coded as literals, so they can come back
// after damage even where the markup around them, coded as back-references, does not.
std::vector<QByteArray> words(int count) {
    std::vector<QByteArray> list;
    std::uint32_t seed = 99;
    for (int i = 0; i < count; ++i) {
        QByteArray w;
        const int n = 8 + static_cast<int>(seed >> 20) % 5;
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            w.append(static_cast<char>('a' + (seed >> 24) % 26));
        }
        list.push_back(w);
    }
    return list;
}

QByteArray documentOf(const std::vector<QByteArray>& list) {
    QByteArray doc = "<w:document><w:body>";
    for (const QByteArray& w : list)
        doc += "<w:p><w:r><w:t>" + w + "</w:t></w:r></w:p>";
    return doc + "</w:body></w:document>";
}

// A document part that compresses about 50 to 1, as long documents of short styled paragraphs
// do.
QByteArray fiftyToOneDocument() {
    QByteArray doc = "<w:document><w:body>";
    std::uint32_t seed = 7;
    for (int i = 0; i < 40000; ++i) {
        QByteArray w;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            w.append(static_cast<char>('a' + (seed >> 24) % 26));
        }
        doc += "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/><w:spacing w:after=\"120\"/></w:pPr>"
               "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr>"
               "<w:t xml:space=\"preserve\">item " +
               w + "</w:t></w:r></w:p>";
    }
    return doc + "</w:body></w:document>";
}

// The decoder's output for data held in memory.
struct Inflated {
    TolerantInflater::End end;
    QByteArray bytes;
    int resumptions;
};

// Inflates data held in memory. When the intact content is given, a clean end
// short of the data is judged as the salvage judges it for an entry whose header states that
// content's CRC and sizes.
Inflated inflate(const QByteArray& data, const QByteArray& stated = QByteArray()) {
    TolerantInflater inflater;
    QByteArray out;
    const TolerantInflater::Source source = [&](std::int64_t offset, unsigned char* buf,
                                                std::int64_t len) {
        const std::int64_t n =
            std::max<std::int64_t>(0, std::min<std::int64_t>(len, data.size() - offset));
        std::memcpy(buf, data.constData() + offset, static_cast<std::size_t>(n));
        return n;
    };
    const TolerantInflater::Sink sink = [&](const unsigned char* bytes, std::int64_t len) {
        out.append(reinterpret_cast<const char*>(bytes), len);
        return true;
    };
    EntryEvidence evidence;
    if (!stated.isNull())
        evidence.binding = StatedEntry{test::Crc32(stated), static_cast<std::uint32_t>(data.size()),
                                       static_cast<std::uint32_t>(stated.size())};
    const TolerantInflater::EndCheck isWhole = [&](const TolerantInflater::CleanEnd& cleanEnd) {
        return IsWholeAtCleanEnd(cleanEnd, evidence);
    };
    const TolerantInflater::End end = inflater.Inflate(source, data.size(), sink, isWhole);
    EXPECT_EQ(inflater.produced(), out.size());
    return {end, out, inflater.resumptions()};
}

// Where each block of a raw deflate stream starts, as offsets into the data and the output.
struct BlockStart {
    qsizetype data;
    qsizetype output;
};
std::vector<BlockStart> blockStarts(const QByteArray& data) {
    std::vector<BlockStart> starts{{0, 0}};
    z_stream zs{};
    inflateInit2(&zs, -15);
    std::vector<unsigned char> out(1 << 20);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (inflate(&zs, Z_BLOCK) != Z_OK)
            break;
        if (zs.data_type & 128)
            starts.push_back({static_cast<qsizetype>(zs.total_in) - ((zs.data_type & 7) ? 1 : 0),
                              static_cast<qsizetype>(zs.total_out)});
    }
    inflateEnd(&zs);
    return starts;
}

QByteArray damaged(QByteArray data, qsizetype at, std::uint32_t seed) {
    data.replace(at, 64, noise(64, seed));
    return data;
}

int countPresent(const QByteArray& text, const std::vector<QByteArray>& list, std::size_t from) {
    int present = 0;
    for (std::size_t i = from; i < list.size(); ++i)
        present += text.contains(list[i]) ? 1 : 0;
    return present;
}

TEST(TolerantInflater, IntactAndCutStreams) {
    const QByteArray content = documentOf(words(3000));
    const QByteArray data = test::RawDeflate(content);
    const Inflated whole = inflate(data);
    EXPECT_EQ(whole.end, TolerantInflater::End::StreamEnd);
    EXPECT_EQ(whole.bytes, content);
    EXPECT_EQ(whole.resumptions, 0);

    const Inflated cut = inflate(data.left(data.size() / 2));
    EXPECT_EQ(cut.end, TolerantInflater::End::DataEnd);
    EXPECT_GT(cut.bytes.size(), content.size() / 4);
    EXPECT_TRUE(content.startsWith(cut.bytes));
}

// Text after 64 random bytes survives: early in the data, where a back-reference would reach
// before the first byte produced, and in the middle of a later block.
TEST(TolerantInflater, WordsAfterTheDamageSurvive) {
    const std::vector<QByteArray> list = words(20000);
    const QByteArray data = test::RawDeflate(documentOf(list));
    struct Case {
        const char* where;
        qsizetype at;
    } cases[] = {{"early", 50}, {"early", 200}, {"a few KB in", 3000}};
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const Inflated salvaged = inflate(damaged(data, c.at, seed));
            EXPECT_EQ(salvaged.end, TolerantInflater::End::StreamEnd) << c.where;
            // The second half of the words lies well after the damage.
            EXPECT_GE(countPresent(salvaged.bytes, list, list.size() / 2), 9000)
                << c.where << " at " << c.at << " seed " << seed;
        }
    }
}

// Incompressible data, a picture's, is kept in stored blocks: damage inside a block replaces
// just those bytes, and damage over a block's header loses that block while the blocks after it
// come out unchanged.
TEST(TolerantInflater, PictureBytesAfterTheDamageAreKept) {
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + noise(300000, 5);
    const QByteArray data = test::RawDeflate(picture);
    const std::vector<BlockStart> blocks = blockStarts(data);
    ASSERT_GE(blocks.size(), 4u);

    const Inflated inside = inflate(damaged(data, 100, 3));
    EXPECT_EQ(inside.end, TolerantInflater::End::StreamEnd);
    ASSERT_EQ(inside.bytes.size(), picture.size());
    const qsizetype afterDamage = 100 + 64;
    EXPECT_EQ(inside.bytes.mid(afterDamage), picture.mid(afterDamage));

    // Damage over a block header may decode as a last block that ends at once: the header's
    // CRC and sizes say the entry goes on.
    const Inflated header = inflate(damaged(data, blocks[1].data, 3), picture);
    EXPECT_GE(header.resumptions, 1);
    EXPECT_TRUE(header.bytes.endsWith(picture.mid(blocks[2].output)));
    EXPECT_TRUE(picture.startsWith(header.bytes.left(blocks[1].output - 8)));
}

// Bytes that are no deflate data at all: the decoding ends, within the bound.
TEST(TolerantInflater, NoiseEnds) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const QByteArray data = noise(2 * kMiB, seed);
        const Inflated salvaged = inflate(data);
        EXPECT_LE(salvaged.bytes.size(), InflationBound::Allowance(data.size()));
    }
}

TEST(InflationBound, GraceRatioAndCeiling) {
    EXPECT_EQ(InflationBound::Allowance(0), 100 * 1024);
    EXPECT_EQ(InflationBound::Allowance(1024), 100 * 1024);
    EXPECT_EQ(InflationBound::Allowance(10 * kMiB), 1000 * kMiB);
    EXPECT_EQ(InflationBound::Allowance(std::int64_t(1) << 40), std::int64_t(4) << 30);
}

// The total size of the files below a folder.
std::int64_t bytesBelow(const QString& folder) {
    std::int64_t total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool allZeroAfter(const QString& path, qsizetype from) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return false;
    while (!f.atEnd()) {
        const QByteArray piece = f.read(kMiB);
        if (piece.count('\0') != piece.size())
            return false;
    }
    return true;
}

std::int64_t peakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

const QByteArray kLead = "<w:document><w:body><w:p><w:r><w:t>survivor</w:t></w:r></w:p>";

// The lead paragraph followed by that many MiB of zeros, from about a KB of deflated data per
// MiB.
ZipEntry zeroBomb(const QByteArray& name, int mebibytes) {
    ZipEntry e{name, QByteArray()};
    // The lead's data without the empty last block that ends it, then the zeros.
    e.data = test::RawDeflateRepeated(kLead, 1).chopped(2) +
             test::RawDeflateRepeated(QByteArray(kMiB, '\0'), mebibytes);
    e.size = static_cast<std::uint32_t>(
        std::min<std::int64_t>(kLead.size() + mebibytes * kMiB, 0xFFFFFFFF));
    return e;
}

class HostilePackage : public ::testing::Test {
protected:
    // Scans and salvages the package into an empty working folder, which lives as long as the
    // engine; what the salvage wrote goes into m_scratch.
    void salvage(const QByteArray& package) {
        m_engine.reset();
        const QString input = m_root.root() + QStringLiteral("/input.docx");
        EXPECT_TRUE(test::WriteFile(input, package));
        m_engine = std::make_unique<CDocxRepairEngine>(QStringLiteral(".docx"));
        EXPECT_TRUE(m_engine->OpenInputFile(input));
        EXPECT_TRUE(m_engine->ScanPackage());
        m_scratch = bytesBelow(m_root.temp());
    }

    // The whole package route with Word absent: the text document's .txt copy.
    QByteArray textDocument(const QByteArray& package) {
        m_engine.reset();
        test::FakeWordServer fake;
        fake.setCreationFails(true);
        const QString input = m_root.root() + QStringLiteral("/route.docx");
        const QString dest = m_root.root() + QStringLiteral("/out/");
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        EXPECT_TRUE(test::WriteFile(input, package));
        platform::RecordingStatusText status;
        platform::RecordingProgressBar progress;
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        engine.RepairPackage(input, dest, &status, &progress);
        return test::ReadFile(dest + QStringLiteral("route.docx_TEXT.doc.txt"));
    }

    test::ScopedTempRoot m_root;
    std::unique_ptr<CDocxRepairEngine> m_engine;
    std::int64_t m_scratch = 0;
};

// Through the whole route: the salvaged part holds the words after the damage, and so does the
// text document, as long as enough markup survives around them for the body text to find them
// (markup is mostly copied from the paragraph before, so junk at the damage can spread into
// every later tag).
TEST_F(HostilePackage, DamagedDocumentPartStillGivesTheWordsAfterTheDamage) {
    const std::vector<QByteArray> list = words(20000);
    QByteArray package = BuildZip({{"[Content_Types].xml", "<Types/>"},
                                   {"word/document.xml", documentOf(list)},
                                   {"word/media/image1.png", noise(50000, 4)}},
                                  false);
    const qsizetype documentData = package.indexOf("word/document.xml") + 17;
    package.replace(documentData + 1000, 64, noise(64, 11));
    salvage(package);
    const QByteArray part = test::ReadFile(m_root.workingFolder() + "word/document.xml");
    EXPECT_GE(countPresent(part, list, list.size() / 2), 9000);
    const QByteArray text = textDocument(package);
    EXPECT_GE(countPresent(text, list, list.size() / 2), 9000);
}

// What the bound does to hostile packages, and that it leaves ordinary ones alone.
TEST_F(HostilePackage, InflationBoundTable) {
    const QByteArray normalDocument = documentOf(words(2000));
    const QByteArray fiftyToOne = fiftyToOneDocument();
    ASSERT_GT(fiftyToOne.size(), 40 * test::RawDeflate(fiftyToOne).size());

    std::vector<ZipEntry> thousand = {{"word/document.xml", kLead + "</w:body></w:document>"}};
    const ZipEntry oneMiB = zeroBomb("x", 1);
    for (int i = 0; i < 1000; ++i) {
        ZipEntry e = oneMiB;
        e.name = "word/zeros/" + QByteArray::number(i) + ".bin";
        thousand.push_back(e);
    }

    const QByteArray firstWord = words(1).front();
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        bool hostile;
        QByteArray text; // in the text document
    } cases[] = {
        {"1 MB inflating to 1 GiB of zeros",
         {{"[Content_Types].xml", "<Types/>"}, zeroBomb("word/document.xml", 1024)},
         true,
         "survivor"},
        {"a thousand entries of 1 MiB of zeros", thousand, true, "survivor"},
        {"normal document",
         {{"[Content_Types].xml", "<Types/>"},
          {"word/document.xml", normalDocument},
          {"word/media/image1.png", noise(70000, 8)},
          {"word/styles.xml", "<w:styles/>", false}},
         false,
         firstWord},
        {"document part compressing 50 to 1",
         {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", fiftyToOne}},
         false,
         "item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray package = BuildZip(c.entries, false);
        salvage(package);
        EXPECT_LE(m_scratch, 300 * kMiB);
        // The bound holds for the input as a whole: an entry may use what those before it left.
        EXPECT_LE(bytesBelow(m_root.workingFolder()), InflationBound::Allowance(package.size()));
        for (const ZipEntry& e : c.entries) {
            const QString path = m_root.workingFolder() + QString::fromLatin1(e.name);
            ASSERT_TRUE(QFile::exists(path)) << e.name.constData();
            if (!c.hostile) {
                EXPECT_EQ(test::ReadFile(path), e.content) << e.name.constData();
                continue;
            }
            if (e.data.isNull())
                continue;
            // Cut at the bound: what came before the cut is the entry's own start.
            const qint64 size = QFileInfo(path).size();
            EXPECT_LT(size, static_cast<qint64>(e.size));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.read(kLead.size()), kLead);
            EXPECT_TRUE(allZeroAfter(path, kLead.size()));
        }
        const QByteArray text = textDocument(package);
        EXPECT_TRUE(text.contains(c.text)) << text.left(200).constData();
    }
    // Nothing was ever held whole: the largest part salvaged was about 100 MB.
    EXPECT_LT(peakMemoryBytes(), 300 * kMiB);
}

// A document part of short styled paragraphs, each telling itself apart by three letters of
// four, that compresses close to 100 to 1.
QByteArray nearlyHundredToOneDocument() {
    QByteArray doc = "<w:document><w:body>";
    std::uint32_t seed = 11;
    for (int i = 0; i < 40000; ++i) {
        QByteArray w;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            w.append(static_cast<char>('a' + (seed >> 24) % 4));
        }
        doc += "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/><w:spacing w:after=\"120\"/></w:pPr>"
               "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr>"
               "<w:t xml:space=\"preserve\">item " +
               w + "</w:t></w:r></w:p>";
    }
    return doc + "</w:body></w:document>";
}

// Thousands of tiny entries that each inflate past the grace that one entry used to get: what
// they may inflate to together is the bound of the input as a whole, and a real part after them
// still comes out whole.
TEST_F(HostilePackage, ManyEntriesShareTheInputsInflationBound) {
    const QByteArray zeros(200 * 1024, '\0');
    ZipEntry tiny{"", QByteArray()};
    tiny.data = test::RawDeflate(zeros);
    tiny.size = static_cast<std::uint32_t>(zeros.size());
    tiny.crc = test::Crc32(zeros);
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 3000; ++i) {
        tiny.name = "word/media/zeros" + QByteArray::number(i) + ".bin";
        entries.push_back(tiny);
    }
    const QByteArray document = documentOf(words(2000));
    entries.push_back({"word/document.xml", document});
    const QByteArray package = BuildZip(entries, false);
    // Each entry alone would be allowed its grace: several hundred megabytes in all.
    ASSERT_GT(3000 * InflationBound::kGraceBytes, 3 * InflationBound::Allowance(package.size()));

    salvage(package);
    EXPECT_LE(bytesBelow(m_root.workingFolder()), InflationBound::Allowance(package.size()));
    EXPECT_EQ(test::ReadFile(m_root.workingFolder() + "word/document.xml"), document);
}

// Ordinary packages, large or highly compressed, come out whole under the input's bound, also
// where a bomb before them has spent it.
TEST_F(HostilePackage, OrdinaryPartsComeOutWholeUnderTheInputsBound) {
    const QByteArray nearlyHundredToOne = nearlyHundredToOneDocument();
    const qsizetype compressed = test::RawDeflate(nearlyHundredToOne).size();
    ASSERT_GT(nearlyHundredToOne.size(), 80 * compressed);
    ASSERT_LT(nearlyHundredToOne.size(), 100 * compressed);
    // About 10 MB of deflated text, as a long report is.
    const QByteArray longText = documentOf(words(1300000));

    std::vector<ZipEntry> smallParts = {{"[Content_Types].xml", "<Types/>"}};
    for (int i = 0; i < 100; ++i)
        smallParts.push_back(
            {"word/part" + QByteArray::number(i) + ".xml", documentOf(words(20 + i)), i % 4 == 0});
    smallParts.push_back({"word/document.xml", nearlyHundredToOne});

    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        qsizetype leastPackageSize;
    } cases[] = {
        {"ten megabytes of text",
         {{"[Content_Types].xml", "<Types/>"},
          {"word/document.xml", longText},
          {"word/media/image1.png", noise(300000, 5)},
          {"word/styles.xml", "<w:styles/>"}},
         9 * kMiB},
        {"a part compressing nearly 100 to 1 after a hundred small parts", smallParts, 0},
        {"a real part after a bomb",
         {zeroBomb("word/media/image1.bin", 1024), {"word/document.xml", nearlyHundredToOne}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray package = BuildZip(c.entries, false);
        ASSERT_GE(package.size(), c.leastPackageSize);
        salvage(package);
        for (const ZipEntry& e : c.entries) {
            if (!e.data.isNull())
                continue;
            // Compared whole, without printing megabytes when they differ.
            const QByteArray salvaged =
                test::ReadFile(m_root.workingFolder() + QString::fromLatin1(e.name));
            EXPECT_TRUE(salvaged == e.content) << e.name.constData() << ": " << salvaged.size()
                                               << " of " << e.content.size() << " bytes";
        }
    }
}

// A write refused for lack of room ends the salvage as a failure, as a full disk does.
TEST_F(HostilePackage, AFullDiskWhileInflatingFailsTheSalvage) {
    const QByteArray package =
        BuildZip({{"word/document.xml", fiftyToOneDocument()}, {"b.txt", "later", false}}, false);
    const QString input = m_root.root() + QStringLiteral("/input.docx");
    ASSERT_TRUE(test::WriteFile(input, package));
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    ASSERT_TRUE(engine.OpenInputFile(input));

    bool scanned = false;
    {
        const test::FullDisk full(kMiB);
        if (!full.active())
            GTEST_SKIP() << "the file size limit is already below what the test needs";
        scanned = engine.ScanPackage();
    }

    EXPECT_FALSE(scanned);
    EXPECT_FALSE(QFile::exists(m_root.workingFolder() + QStringLiteral("b.txt")));
}

} // namespace
} // namespace mendora
