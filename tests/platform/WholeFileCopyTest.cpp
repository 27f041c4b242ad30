/*
 * Checks that CopyFileWhole and MoveFileWhole leave the target either holding the whole source or
 * exactly as it was, with no other file beside it in the output folder. Each PlaceCase chooses
 * copy or move, one file system or two, an optional file size limit held by test::FullDisk while
 * the call runs, an earlier target file, and the ExistingTarget choice. The parameterized test
 * builds source and target, makes the call, then checks the result, the target, the folder listing
 * and the source. A second test covers a missing source and a missing target folder.
 */
#include "platform/WholeFileCopy.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace mendora::platform {
namespace {

// A tmpfs that nearly every Linux system mounts apart from the temporary folder.
const QString kOtherFileSystem = QStringLiteral("/dev/shm");

// Returns the device number of the file system holding path, or 0 when stat fails; if both lookups
// fail they compare equal, which makes the cross-file-system cases skip.
dev_t deviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

// Lists regular and hidden files by name, without subfolders or the . and .. entries, so a
// leftover dot-named file beside the target would still be counted.
QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

enum class Operation { Copy, Move };

// A picture of the temporary folder put into the output folder, on one file system or across
// two, with room for all of it or only part of it, where a file of the target's name may lie.
struct PlaceCase {
    const char* name;
    Operation operation;
    // When true the source is made under kOtherFileSystem, on a different device from the output
    // folder.
    bool acrossFileSystems;
    qint64 room; // the file size limit while the file is placed; 0 for none
    bool targetExists;
    // Passed unchanged to the call; the Keep cases expect false and the earlier file untouched.
    ExistingTarget existing;
    // Besides the result, decides whether the target must hold the new bytes, the earlier bytes or
    // nothing at all.
    bool expectPlaced;
};

// Makes gtest print a case by its name rather than as raw struct bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeFileCopyTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WholeFileCopyTest, TheTargetIsWholeOrAsItWasAndNothingElseIsLeft) {
    const PlaceCase& c = GetParam();
    test::TempDir output;
    ASSERT_TRUE(output.isValid());
    // Only one of these two holds a folder; the optional keeps it alive until the test ends.
    std::optional<QTemporaryDir> otherTemp;
    std::optional<test::TempDir> sameTemp;
    QString temp;
    if (c.acrossFileSystems) {
        otherTemp.emplace(kOtherFileSystem + QStringLiteral("/mendora-test-XXXXXX"));
        // The cross-file-system cases would test nothing different if both folders shared one
        // device, so they skip instead.
        if (!otherTemp->isValid() || deviceOf(otherTemp->path()) == deviceOf(output.path()))
            GTEST_SKIP() << qPrintable(kOtherFileSystem)
                         << " is no file system apart from the temporary folder here";
        temp = otherTemp->path();
    } else {
        sameTemp.emplace();
        temp = sameTemp->path();
    }
    // Bytes that differ from place to place, so that a piece out of order shows.
    QByteArray picture(200 * 1024, '\0');
    // Without the i / 4096 term the bytes would repeat every 256 positions, since 131 * 256 is a
    // multiple of 256, and a block written at the wrong offset could pass; with it byte 0 is 0 but
    // byte 4096 is 1.
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    const QString source = temp + QStringLiteral("/temppic.Jpg");
    ASSERT_TRUE(test::WriteFile(source, picture));
    const QString target = output.file(QStringLiteral("Image0.Jpg"));
    const QByteArray previous("the picture stored before");
    if (c.targetExists) {
        ASSERT_TRUE(test::WriteFile(target, previous));
    }

    bool placed = false;
    {
        // Declared inside the braces so the FullDisk object is destroyed before the target and
        // folder are checked.
        std::optional<test::FullDisk> full;
        if (c.room > 0) {
            full.emplace(c.room);
            if (!full->active())
                GTEST_SKIP() << "the file size limit cannot be lowered here";
        }
        placed = c.operation == Operation::Copy ? CopyFileWhole(source, target, c.existing)
                                                : MoveFileWhole(source, target, c.existing);
    }
    // Exactly one state is accepted for the target: the picture on success, the earlier bytes when
    // a file was there, otherwise no file.
    EXPECT_EQ(placed, c.expectPlaced);
    if (c.expectPlaced) {
        EXPECT_EQ(test::ReadFile(target), picture);
    } else if (c.targetExists) {
        EXPECT_EQ(test::ReadFile(target), previous);
    } else {
        EXPECT_FALSE(QFile::exists(target));
    }
    // Nothing of a scratch file stays beside the target.
    EXPECT_EQ(entriesIn(output.path()), (placed || c.targetExists)
                                            ? QStringList{QStringLiteral("Image0.Jpg")}
                                            : QStringList{});
    // A copy keeps its source, and so does a move that failed.
    const bool sourceKept = c.operation == Operation::Copy || !placed;
    // A successful move must take the source away; a kept source must still hold every byte of the
    // picture.
    EXPECT_EQ(QFile::exists(source), sourceKept);
    if (sourceKept) {
        EXPECT_EQ(test::ReadFile(source), picture);
    }
}

// 48 KiB, about a quarter of the 200 KiB picture, so this limit cuts a copy part way through,
// while a limit of 1 stops it at the start.
constexpr qint64 kPartOfThePicture = 48 * 1024;

// The move within one file system under the limit is expected to succeed, while a copy on that
// same file system under the same limit is expected to fail.
INSTANTIATE_TEST_SUITE_P(
    Places, WholeFileCopyTest,
    ::testing::Values(
        PlaceCase{"MoveWithinAFileSystem", Operation::Move, false, 0, false,
                  ExistingTarget::Replace, true},
        // Within one file system a move needs no room.
        PlaceCase{"MoveWithinAFullFileSystem", Operation::Move, false, kPartOfThePicture, false,
                  ExistingTarget::Replace, true},
        PlaceCase{"MoveAcrossFileSystems", Operation::Move, true, 0, false, ExistingTarget::Replace,
                  true},
        PlaceCase{"MoveAcrossFileSystemsCutMidCopy", Operation::Move, true, kPartOfThePicture,
                  false, ExistingTarget::Replace, false},
        PlaceCase{"MoveAcrossFileSystemsCutAtOnce", Operation::Move, true, 1, false,
                  ExistingTarget::Replace, false},
        PlaceCase{"MoveAcrossFileSystemsCutKeepsTheEarlierFile", Operation::Move, true,
                  kPartOfThePicture, true, ExistingTarget::Replace, false},
        PlaceCase{"MoveAcrossFileSystemsReplaces", Operation::Move, true, 0, true,
                  ExistingTarget::Replace, true},
        PlaceCase{"MoveWithinAFileSystemKeepsAnExistingFile", Operation::Move, false, 0, true,
                  ExistingTarget::Keep, false},
        PlaceCase{"MoveAcrossFileSystemsKeepsAnExistingFile", Operation::Move, true, 0, true,
                  ExistingTarget::Keep, false},
        PlaceCase{"Copy", Operation::Copy, false, 0, false, ExistingTarget::Keep, true},
        PlaceCase{"CopyCutMidCopy", Operation::Copy, false, kPartOfThePicture, false,
                  ExistingTarget::Keep, false},
        PlaceCase{"CopyReplaces", Operation::Copy, false, 0, true, ExistingTarget::Replace, true},
        PlaceCase{"CopyKeepsAnExistingFile", Operation::Copy, false, 0, true, ExistingTarget::Keep,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call must fail for a missing source or for a target inside a folder that does not exist,
// and none may leave a file beside the source.
TEST(WholeFileCopy, AMissingSourceOrFolderPlacesNothing) {
    test::TempDir dir;
    const QString source = dir.file(QStringLiteral("picture.Png"));
    ASSERT_TRUE(test::WriteFile(source, "png"));
    EXPECT_FALSE(CopyFileWhole(dir.file(QStringLiteral("missing")),
                               dir.file(QStringLiteral("copy")), ExistingTarget::Replace));
    EXPECT_FALSE(MoveFileWhole(dir.file(QStringLiteral("missing")),
                               dir.file(QStringLiteral("moved")), ExistingTarget::Replace));
    EXPECT_FALSE(
        CopyFileWhole(source, dir.file(QStringLiteral("no/copy")), ExistingTarget::Replace));
    EXPECT_FALSE(
        MoveFileWhole(source, dir.file(QStringLiteral("no/moved")), ExistingTarget::Replace));
    EXPECT_EQ(entriesIn(dir.path()), QStringList{QStringLiteral("picture.Png")});
}

} // namespace
} // namespace mendora::platform
