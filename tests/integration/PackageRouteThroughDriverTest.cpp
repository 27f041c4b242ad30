// Packages written by the office suite, damaged in the ways packages break, run through the
// salvage driver against the office component that stands in for Word.

#include "tests/integration/OfficeProcesses.h"
#include "tests/integration/PackageEntries.h"
#include "tests/integration/SalvageDriverRun.h"
#include "tests/support/OfficeCommandLine.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <zlib.h>

namespace mendora {
namespace {

// What a damage leaves of the package: the damaged bytes, the pictures whose entries it left
// whole, and whether the document part is untouched; when it is not, the deflate data that the
// damage left of it.
struct Damaged {
    // The package after the damage, as written to the input file.
    QByteArray bytes;
    // Picture parts whose data the damage left whole; each must come out byte for byte.
    QStringList survivingPictures;
    bool wholeText = true;
    // Empty when wholeText holds; otherwise this is what inflatedUntilDamage is given.
    QByteArray documentData;
};

// What inflating deflate data gives until its end or its first error: the words that the bytes
// kept, wherever the office that wrote them put them.
QByteArray inflatedUntilDamage(const QByteArray& deflated) {
    // A negative window size selects raw deflate, which is how ZIP entries store their data: there
    // is no zlib header.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    QByteArray piece(64 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    int result = Z_OK;
    // Z_OK means progress; Z_STREAM_END, a data error or no further progress ends the loop. The
    // output of every pass is appended first, so the text decoded just before an error is kept.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out += piece.left(piece.size() - static_cast<qsizetype>(stream.avail_out));
    }
    inflateEnd(&stream);
    return out;
}

// The deflate data of the entry within the first `kept` bytes of a package.
QByteArray dataBefore(const QByteArray& zip, const test::PackageEntry& entry, qsizetype kept) {
    // The data is clipped at the cut: data from 100 to 500 with kept 300 gives bytes 100 to 299,
    // and a cut at or before 100 gives nothing.
    const qsizetype end = std::min(entry.dataEnd, kept);
    return end > entry.dataOffset ? zip.mid(entry.dataOffset, end - entry.dataOffset)
                                  : QByteArray();
}

using Damage = std::function<Damaged(const QByteArray&, const QList<test::PackageEntry>&)>;

// With the default before of -1 every media part counts; otherwise a part counts only if its data
// ends inside the kept bytes.
QStringList pictureNames(const QList<test::PackageEntry>& entries, qsizetype before = -1) {
    QStringList names;
    for (const test::PackageEntry& entry : entries) {
        if (entry.name.startsWith(QLatin1String("word/media/")) &&
            (before < 0 || entry.dataEnd <= before))
            names.append(entry.name);
    }
    return names;
}

// The pointer points into entries, so it is valid only as long as that list lives unchanged.
const test::PackageEntry* entryNamed(const QList<test::PackageEntry>& entries,
                                     const QString& name) {
    for (const test::PackageEntry& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Bytes without a "P", so the garbage never reads as a signature.
QByteArray garbage(int length) {
    // No 'P' can appear, so no "PK" signature can form inside the garbage.
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    bytes.replace('P', 'Q');
    return bytes;
}

struct Case {
    const char* name;
    Damage damage;
};

// Each case damages the intact bytes and reports what must still come through; the case at index i
// also names the test's i-th source document and input file.
const Case kCases[] = {
    {"cut-directory",
     [](const QByteArray& zip, const QList<test::PackageEntry>& entries) {
         // Everything before the central directory stays, so every local entry and every picture
         // is intact.
         return Damaged{
             zip.left(test::CentralDirectoryStart(zip)), pictureNames(entries), true, {}};
     }},
    {"truncated",
     [](const QByteArray& zip, const QList<test::PackageEntry>& entries) {
         // Keeps 60 percent: a 100,000-byte package keeps 60,000. The text is whole only if the
         // document's data ends by then.
         const qsizetype cut = zip.size() * 6 / 10;
         const test::PackageEntry* document = entryNamed(entries, "word/document.xml");
         return Damaged{zip.left(cut), pictureNames(entries, cut),
                        document && document->dataEnd <= cut,
                        document ? dataBefore(zip, *document, cut) : QByteArray()};
     }},
    {"garbage-in-document",
     [](const QByteArray& zip, const QList<test::PackageEntry>& entries) {
         // Writes 64 garbage bytes three quarters into the document's compressed data: data from
         // 1000 to 2000 is overwritten from 1750.
         const test::PackageEntry* document = entryNamed(entries, "word/document.xml");
         QByteArray bytes = zip;
         if (document)
             bytes.replace(document->dataOffset +
                               (document->dataEnd - document->dataOffset) * 3 / 4,
                           64, garbage(64));
         // The whole damaged data is passed on, so inflating it stops at the first error the
         // garbage causes.
         return Damaged{bytes, pictureNames(entries), false,
                        document ? dataBefore(bytes, *document, bytes.size()) : QByteArray()};
     }},
    {"picture-header-zeroed",
     [](const QByteArray& zip, const QList<test::PackageEntry>& entries) {
         // Zeroing the first picture's 30-byte local header erases its signature. That picture
         // leaves the expected survivors, and the other must still arrive whole.
         QStringList pictures = pictureNames(entries);
         QByteArray bytes = zip;
         if (!pictures.isEmpty()) {
             bytes.replace(entryNamed(entries, pictures.first())->headerOffset, 30,
                           QByteArray(30, '\0'));
             pictures.removeFirst();
         }
         return Damaged{bytes, pictures, true, {}};
     }},
    // No "PK" at the start: the ".docx" name sends it to the package route.
    {"garbage-in-front",
     [](const QByteArray& zip, const QList<test::PackageEntry>& entries) {
         // Prepending 1024 bytes shifts every offset but leaves all entries intact.
         return Damaged{garbage(1024) + zip, pictureNames(entries), true, {}};
     }},
};

// The text after the numbers keeps matches exact: "paragraph 1 on" is not found inside "paragraph
// 10 on".
QStringList paragraphsOf(int document) {
    QStringList paragraphs;
    for (int i = 0; i < 30; ++i)
        paragraphs.append(QStringLiteral("Document %1 paragraph %2 on the salvage of damaged files")
                              .arg(document)
                              .arg(i));
    return paragraphs;
}

// Only plain files are listed, so the Media subfolder is not converted as a document.
QStringList filesIn(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        files.append(info.absoluteFilePath());
    return files;
}

class PackageRouteThroughDriverTest : public ::testing::Test {
protected:
    // A non-empty reason means the driver cannot run here.
    void SetUp() override {
        if (const QString why = test::SalvageDriverUnavailable(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString& name) const { return m_dir.file(name); }

    test::TempDir m_dir;
};

TEST_F(PackageRouteThroughDriverTest, DamagedPackagesGiveDocumentsPicturesAndText) {
#ifdef MENDORA_SALVAGE_DRIVER
    const QString profile = path("profile");
    QStringList sources;
    // Sizes and hues vary with i, so the pictures differ from one document to the next.
    for (int i = 0; i < std::ssize(kCases); ++i) {
        const QList<QByteArray> pictures = {
            test::PictureBytes("PNG", 120 + 10 * i, 80, QColor::fromHsv(60 * i, 200, 180)),
            test::PictureBytes("JPEG", 90 + 10 * i, 60, QColor::fromHsv(60 * i + 30, 150, 200))};
        sources.append(path(QStringLiteral("source%1.fodt").arg(i)));
        ASSERT_TRUE(
            test::WriteFile(sources.last(), test::FlatTextDocument(paragraphsOf(i), pictures)));
    }
    ASSERT_TRUE(test::ConvertWithOffice(profile, "docx", sources, path("docx")));

    QStringList inputs;
    QList<Damaged> damaged;
    QList<QMap<QString, QByteArray>> originals;
    for (int i = 0; i < std::ssize(kCases); ++i) {
        const QString docx = path(QStringLiteral("docx/source%1.docx").arg(i));
        const QByteArray zip = test::ReadFile(docx);
        const QList<test::PackageEntry> entries = test::PackageEntries(zip);
        // The picture-header case depends on exactly two media parts.
        ASSERT_EQ(pictureNames(entries).size(), 2) << qPrintable(docx);
        const QString intact = path(QStringLiteral("intact%1").arg(i));
        // The intact parts, keyed by path, are what salvaged pictures are compared with.
        ASSERT_EQ(test::RunUnzip({"-qo", docx, "-d", intact}), 0);
        originals.append(test::ReadTree(intact));
        damaged.append(kCases[i].damage(zip, entries));
        inputs.append(path(QStringLiteral("in/%1.docx").arg(kCases[i].name)));
        QDir().mkpath(path("in"));
        ASSERT_TRUE(test::WriteFile(inputs.last(), damaged.last().bytes));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(path("tmp"));
    // The temporary folder sits inside the test folder, so the lock-file check covers the driver's
    // working copies.
    env.insert(QStringLiteral("TMPDIR"), path("tmp"));
    QString error;
    // No lock file beside any document that the route opens or saves, at any time.
    QStringList locks;
    const QStringList lines = test::RunSalvageDriver(path("out"), inputs, env, &error, [&] {
        for (const QString& folder : {path("tmp"), path("out")})
            locks += test::OfficeLockFiles(folder);
    });
    ASSERT_EQ(lines.size(), inputs.size()) << qPrintable(error);
    // The same lock may be seen on several calls; each is reported once.
    locks.removeDuplicates();
    EXPECT_TRUE(locks.isEmpty()) << "lock files: " << qPrintable(locks.join(' '));

    QStringList documents;
    for (const QString& line : lines) {
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 3) << qPrintable(line);
        // Each output line is input, status and output folder, separated by tabs. All of the
        // output documents are converted to text in one office run.
        documents += filesIn(fields[2]);
    }
    ASSERT_TRUE(
        test::ConvertWithOffice(profile, "txt:Text (encoded):UTF8", documents, path("txt")));
    // A document that gives blank text here counts as one that did not open.
    auto textOf = [&](const QString& document) {
        return QString::fromUtf8(
            test::ReadFile(path("txt/") + QFileInfo(document).completeBaseName() + ".txt"));
    };

    for (int i = 0; i < std::ssize(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const QStringList fields = lines[i].split('\t');
        EXPECT_EQ(fields[0], inputs[i]);
        // Every damaged input must still end in "Done".
        EXPECT_EQ(fields[1], QStringLiteral("Done"));
        const QString folder = fields[2];

        bool opened = false;
        for (const QString& document : filesIn(folder))
            opened = opened || !textOf(document).trimmed().isEmpty();
        EXPECT_TRUE(opened) << "no document in the folder opens";

        for (auto it = originals[i].begin(); it != originals[i].end(); ++it) {
            if (!it.key().startsWith(QLatin1String("word/media/")))
                continue;
            // Pictures are expected flat in the folder's Media subfolder, under their part's file
            // name.
            const QString salvaged = folder + "Media/" + QFileInfo(it.key()).fileName();
            if (damaged[i].survivingPictures.contains(it.key())) {
                EXPECT_EQ(test::ReadFile(salvaged), it.value()) << qPrintable(it.key());
            } else if (QFile::exists(salvaged)) {
                // A cut picture gives what came before the cut.
                EXPECT_TRUE(it.value().startsWith(test::ReadFile(salvaged)))
                    << qPrintable(it.key());
            }
        }

        // Of a damaged document part, the paragraphs that its bytes before the damage hold:
        // where they lie depends on the office that wrote the package.
        QStringList expected = paragraphsOf(i);
        // Only the paragraphs that the data before the damage still inflates to are required.
        if (!damaged[i].wholeText) {
            const QString kept = QString::fromUtf8(inflatedUntilDamage(damaged[i].documentData));
            expected.removeIf([&](const QString& paragraph) { return !kept.contains(paragraph); });
        }
        const QString textDocument = folder + QFileInfo(inputs[i]).fileName() + "_TEXT.docx";
        // If no paragraph survived, as when the cut falls before the first one, the text document
        // need not exist.
        if (!expected.isEmpty()) {
            EXPECT_TRUE(QFile::exists(textDocument));
        }
        // With no expected paragraphs, no contents of this text are checked.
        const QString text = textOf(textDocument);
        for (const QString& paragraph : expected)
            EXPECT_TRUE(text.contains(paragraph)) << qPrintable(paragraph);
    }
#endif
}

} // namespace
} // namespace mendora
