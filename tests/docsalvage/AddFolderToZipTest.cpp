/*
 * Tests that AddFolderToZip puts each file under a folder into an open minizip archive, named by
 * its path relative to a base folder. Ordinary files are deflated, and a file ending in ".ZIP", as
 * here, is stored. A missing folder adds nothing and returns false. The fixture creates the
 * archive in SetUp, and each test calls Close before reading it back with zipinfo.
 */
#include "docsalvage/AddFolderToZip.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

namespace mendora {
namespace {

// Entry name -> compression method ("defN", "stor", ...) as zipinfo, an independent reader,
// lists them. Empty when zipinfo cannot read the archive.
std::map<QString, QString> ListArchive(const QString& archive) {
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("zipinfo"), {archive});
    // A timeout or a nonzero exit gives an empty map, so a test that expects entries fails.
    if (!zipinfo.waitForFinished(30000) || zipinfo.exitCode() != 0)
        return {};
    std::map<QString, QString> entries;
    // e.g. "-rw-a--     2.0 fat       14 tx defN 26-Dec-14 06:40 word/document.xml"
    for (const QString& line : QString::fromUtf8(zipinfo.readAllStandardOutput()).split('\n')) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only entry lines have nine or more fields and a dotted version as their second field;
        // header and total lines fail this. The name is rejoined from field 8 on.
        if (f.size() >= 9 && f[1].contains(QLatin1Char('.')))
            entries[f.mid(8).join(QLatin1Char(' '))] = f[5];
    }
    return entries;
}

class AddFolderToZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("zipinfo")).isEmpty())
            GTEST_SKIP() << "zipinfo (package unzip) is not installed";
        m_archivePath = m_tmp.file(QStringLiteral("out.zip"));
        m_archive = zipOpen64(QFile::encodeName(m_archivePath).constData(), APPEND_STATUS_CREATE);
        ASSERT_NE(m_archive, nullptr);
    }
    void TearDown() override {
        if (m_archive)
            zipClose(m_archive, nullptr);
    }
    void Close() {
        // Clearing the handle keeps TearDown from closing the archive a second time.
        ASSERT_EQ(zipClose(m_archive, nullptr), ZIP_OK);
        m_archive = nullptr;
    }

    test::TempDir m_tmp;
    QString m_archivePath;
    zipFile m_archive = nullptr;
};

TEST_F(AddFolderToZipTest, AddsEveryFileUnderItsRelativeNameAndStoresArchives) {
    const QString tree = m_tmp.file(QStringLiteral("pkg/"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("word")));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("custom")));
    const QByteArray xml = QByteArray("<w:document>") + QByteArray(2000, 'x') + "</w:document>";
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("[Content_Types].xml"), xml));
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("word/document.xml"), xml));
    ASSERT_TRUE(test::WriteFile(tree + QStringLiteral("word/old.ZIP"), xml));

    // The same path serves as folder and base, so names are relative to "pkg/". The empty "custom"
    // folder gives no entry in the expected map.
    EXPECT_TRUE(AddFolderToZip(m_archive, tree, tree));
    Close();

    const std::map<QString, QString> expected = {
        {QStringLiteral("[Content_Types].xml"), QStringLiteral("defN")},
        {QStringLiteral("word/document.xml"), QStringLiteral("defN")},
        {QStringLiteral("word/old.ZIP"), QStringLiteral("stor")}};
    EXPECT_EQ(ListArchive(m_archivePath), expected);
}

TEST_F(AddFolderToZipTest, MissingFolderAddsNothingAndFails) {
    EXPECT_FALSE(AddFolderToZip(m_archive, m_tmp.file(QStringLiteral("missing")), m_tmp.path()));
    Close();
    // An empty archive gives an empty map, whether zipinfo lists no entries or rejects the file.
    EXPECT_TRUE(ListArchive(m_archivePath).empty());
}

} // namespace
} // namespace mendora
