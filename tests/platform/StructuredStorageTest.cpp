/*
 * Checks StructuredStorage, which opens a compound file exclusively, hands out named streams
 * through openStream and createStream, and changes the file only when commit is called. The
 * fixture writes the built-in empty Word document to a temporary folder and keeps its streams,
 * read by a separate compound reader, as the baseline. Each test then edits, refuses or releases
 * and compares the file with that baseline.
 */
#include "platform/StructuredStorage.h"
#include "platform/ExclusiveFile.h"
#include "resources/EmptyWordDocument.h"
#include "tests/support/CompoundReader.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace mendora::platform {
namespace {

using test::ReadCompound;

QByteArray EmptyDocument() {
    return QByteArray(reinterpret_cast<const char*>(resources::EmptyWordDocumentData()),
                      static_cast<qsizetype>(resources::EmptyWordDocumentSize()));
}

class StructuredStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test, so no test runs without a valid baseline.
        ASSERT_TRUE(dir.isValid());
        path = dir.file("doc.doc");
        ASSERT_TRUE(test::WriteFile(path, EmptyDocument()));
        original = ReadCompound(path);
        ASSERT_TRUE(original.valid);
    }
    test::TempDir dir;
    QString path;
    test::CompoundContent original;
};

TEST_F(StructuredStorageTest, CommitWritesReplacedAndAddedStreamsAndKeepsTheRest) {
    StructuredStorage storage;
    ASSERT_TRUE(storage.open(path));
    StorageStream stream;
    // The file holds "1Table"; the lowercase name still finds it.
    ASSERT_EQ(storage.openStream("1table", stream), StorageResult::Ok); // names ignore case
    // Writing at offset 0 overwrites only the first three bytes; the stream keeps its length and
    // the rest of its data.
    stream.seek(0);
    ASSERT_TRUE(stream.write("abc", 3));
    EXPECT_TRUE(stream.commit());
    // Releasing frees the stream so the same StorageStream object can take the next one.
    stream.release();
    EXPECT_EQ(storage.openStream("0Table", stream), StorageResult::NotFound);
    ASSERT_EQ(storage.createStream("0Table", stream), StorageResult::Ok);
    const QByteArray big(5000, 'z'); // beyond the mini-stream cutoff
    ASSERT_TRUE(stream.write(big.constData(), big.size()));
    stream.release();
    // Nothing reaches the file before this commit; release then frees it for the reader.
    ASSERT_TRUE(storage.commit());
    storage.release();

    const test::CompoundContent after = ReadCompound(path);
    ASSERT_TRUE(after.valid);
    EXPECT_EQ(after.rootClassId, original.rootClassId);
    const QByteArray table = original.streams.at("1Table");
    // Same length as before: three new bytes, then the old tail.
    EXPECT_EQ(after.streams.at("1Table"), "abc" + table.mid(3));
    EXPECT_EQ(after.streams.at("0Table"), big);
    for (const auto& [name, data] : original.streams) {
        if (name != "1Table") {
            EXPECT_EQ(after.streams.at(name), data) << name.toStdString();
        }
    }
    // Exactly one stream is new: 0Table.
    EXPECT_EQ(after.streams.size(), original.streams.size() + 1);
}

TEST_F(StructuredStorageTest, CreateStreamReplacesTheStreamOfThatName) {
    StructuredStorage storage;
    ASSERT_TRUE(storage.open(path));
    StorageStream stream;
    ASSERT_EQ(storage.createStream("DATA", stream), StorageResult::Ok);
    ASSERT_TRUE(stream.write("xyz", 3));
    stream.release();
    ASSERT_TRUE(storage.commit());
    storage.release();

    const test::CompoundContent after = ReadCompound(path);
    ASSERT_TRUE(after.valid);
    // The count is unchanged, so the existing DATA stream was replaced rather than joined by a
    // second one.
    EXPECT_EQ(after.streams.size(), original.streams.size());
    EXPECT_EQ(after.streams.at("DATA"), "xyz");
    // The file is rewritten whole: the old, longer file leaves nothing behind.
    const qint64 size = QFileInfo(path).size();
    EXPECT_LT(size, EmptyDocument().size());
    // The rewritten file stays a whole number of 512-byte sectors.
    EXPECT_EQ(size % 512, 0);
}

TEST_F(StructuredStorageTest, OpenRefusals) {
    ExclusiveFile holder;
    ASSERT_TRUE(holder.open(path, ExclusiveFile::Mode::Read));
    StructuredStorage held;
    EXPECT_FALSE(held.open(path)) << "held by another exclusive opener";
    holder.close();

    const QString notCompound = dir.file("plain.doc");
    ASSERT_TRUE(test::WriteFile(notCompound, QByteArray(1024, 'x')));
    QString longPath = dir.path() + "/";
    // The padding makes folder, slash, n's and ".doc" total exactly 260 characters.
    longPath += QString(260 - longPath.size() - 4, QLatin1Char('n')) + ".doc";
    ASSERT_EQ(longPath.size(), 260);
    ASSERT_TRUE(test::WriteFile(longPath, EmptyDocument()));
    QString shorterPath = longPath;
    // Chopping "n.doc" and restoring ".doc" leaves 259 characters; this needs at least one n, so
    // the folder path must be under 255 characters.
    shorterPath.chop(5);
    shorterPath += ".doc";
    ASSERT_EQ(shorterPath.size(), 259);
    ASSERT_TRUE(test::WriteFile(shorterPath, EmptyDocument()));

    const struct {
        const char* label;
        QString path;
        bool opens;
    } cases[] = {
        {"not a compound file", notCompound, false},
        {"missing file", dir.file("none.doc"), false},
        {"path of 260 characters", longPath, false},
        {"path of 259 characters", shorterPath, true},
    };
    for (const auto& c : cases) {
        StructuredStorage storage;
        EXPECT_EQ(storage.open(c.path), c.opens) << c.label;
    }
}

TEST_F(StructuredStorageTest, StreamsAndFileAreHeldExclusively) {
    StructuredStorage storage;
    ASSERT_TRUE(storage.open(path));
    ExclusiveFile other;
    // While the storage is open the file itself is held, so even a read-only exclusive open fails.
    EXPECT_FALSE(other.open(path, ExclusiveFile::Mode::Read));

    StorageStream first, second;
    ASSERT_EQ(storage.openStream("Data", first), StorageResult::Ok);
    // A stream already open can be neither opened nor created again until its holder releases it.
    EXPECT_EQ(storage.openStream("Data", second), StorageResult::Failed);
    EXPECT_EQ(storage.createStream("Data", second), StorageResult::Failed);
    first.release();
    EXPECT_EQ(storage.openStream("Data", second), StorageResult::Ok);

    storage.release();
    // Releasing the storage frees the file for other openers.
    EXPECT_TRUE(other.open(path, ExclusiveFile::Mode::Read));
}

TEST_F(StructuredStorageTest, ReleaseWithoutCommitLeavesTheFile) {
    {
        // Leaving this scope destroys stream and storage without a commit.
        StructuredStorage storage;
        ASSERT_TRUE(storage.open(path));
        StorageStream stream;
        ASSERT_EQ(storage.createStream("WordDocument", stream), StorageResult::Ok);
        stream.write("x", 1);
    }
    // The file must still match the original byte for byte.
    EXPECT_EQ(test::ReadFile(path), EmptyDocument());
}

} // namespace
} // namespace mendora::platform
