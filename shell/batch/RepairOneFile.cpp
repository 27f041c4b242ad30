#include "shell/batch/RepairOneFile.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/RepairBinaryDocument.h"
#include "packagesalvage/CDocxRepairEngine.h"
#include "platform/ExclusiveFile.h"
#include "platform/InputRead.h"
#include "platform/WordWindowWatcher.h"
#include "shell/batch/BatchLog.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendora {

namespace {

constexpr std::int64_t kSignatureLength = 2;
constexpr unsigned char kZipSignature[kSignatureLength] = {'P', 'K'};
constexpr unsigned char kCompoundSignature[kSignatureLength] = {0xD0, 0xCF};
// Anywhere in the upper-cased path, after its first character.
constexpr const char* kPackageNameMarks[] = {".DOCX", ".DOCM", ".DOTX", ".DOTM"};

// Where each route puts its pictures, below the output folder.
const QString kPackagePictureFolder = QStringLiteral("Media/");
const QString kCompoundPictureFolder = QStringLiteral("pictures/");

// A file with nothing in it is no result: only one that holds a byte counts.
bool HoldsOwnFiles(const QString& folder) {
    QStringList files;
    ListFilesInFolder(folder, files);
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString& file) { return QFileInfo(file).size() > 0; });
}

bool HoldsAnyFileBelow(const QString& folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

bool NameSaysPackage(const QString& path) {
    const QString upper = path.toUpper();
    for (const char* mark : kPackageNameMarks) {
        if (upper.indexOf(QLatin1String(mark)) > 0)
            return true;
    }
    return false;
}

// Known not to be a regular file, links followed: refused before any open.
bool IsPresentButNotRegular(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

// An input that cannot be opened for reading (gone since it was listed, no permission to read
// it) has nothing to salvage; the open's own error is the reason.
bool OpensForReading(const QString& path, QString& reason) {
    const int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        reason = qt_error_string(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Starts the watcher for its life, so it stops however the route ends.
class WatcherRun {
public:
    explicit WatcherRun(platform::WordWindowWatcher* watcher) : m_watcher(watcher) {
        if (m_watcher)
            m_watcher->start();
    }
    ~WatcherRun() {
        if (m_watcher)
            m_watcher->stop();
    }
    WatcherRun(const WatcherRun&) = delete;
    WatcherRun& operator=(const WatcherRun&) = delete;

private:
    platform::WordWindowWatcher* m_watcher;
};

void RunPackageRoute(const QString& inputPath, platform::ProgressBar* progress,
                     platform::StatusText* status, const QString& outputFolder,
                     QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                     platform::CAxImage* imageConverter) {
    packageInputs.append(inputPath);
    ByteRanges explained;
    {
        // The engine ends Word when it goes, before the fallback starts its own.
        CDocxRepairEngine engine(ExtensionOfPath(inputPath));
        WatcherRun watching(watcher);
        engine.RepairPackage(inputPath, outputFolder, status, progress);
        explained = std::move(engine.m_explained);
    }
    // Pictures in "Media/" alone are no document: the compound-file route has a go as well. Its
    // raw text reading passes over what the package's structure explains (header names,
    // compressed data, parts salvaged already): only text that no entry accounts for is a result.
    if (!HoldsOwnFiles(outputFolder))
        RepairBinaryDocument(inputPath, progress, status, outputFolder, packageInputs, watcher,
                             imageConverter, &explained);
}

// The disk is the only witness of a route's outcome: a file in the picture folder or directly
// in the output folder. A folder without either is removed.
bool KeepIfItHoldsFiles(const QString& outputFolder, const QString& pictureFolder) {
    if (HoldsOwnFiles(outputFolder + pictureFolder) || HoldsOwnFiles(outputFolder))
        return true;
    RemoveFolderTree(outputFolder);
    return false;
}

// A route cut short by an error it did not handle (memory, a failed write) gives no result to
// trust: the input fails, keeping what it wrote only when that is something, and the batch goes
// on with the next input.
bool FailAfterError(const QString& inputPath, const QString& outputFolder,
                    platform::WordWindowWatcher* watcher, const char* reason) {
    qCWarning(lcBatch) << "salvage of" << inputPath << "stopped:" << reason;
    if (watcher)
        watcher->stop();
    if (!HoldsAnyFileBelow(outputFolder))
        RemoveFolderTree(outputFolder);
    return false;
}

} // namespace

int DetectPackageFormat(const QString& path) {
    unsigned char head[kSignatureLength] = {};
    std::int64_t read = 0;
    {
        // Read only: an input the user may not write (mode 444, a read-only mount) still shows
        // its bytes, and no file watcher sees a write on the user's document.
        platform::ExclusiveFile file;
        if (file.open(path, platform::ExclusiveFile::Mode::Read))
            read = file.readAt(0, head, kSignatureLength);
    }
    if (read == kSignatureLength) {
        if (std::equal(head, head + kSignatureLength, kZipSignature))
            return kPackageFileFormat;
        if (std::equal(head, head + kSignatureLength, kCompoundSignature))
            return kCompoundFileFormat;
    }
    return NameSaysPackage(path) ? kPackageFileFormat : kCompoundFileFormat;
}

bool RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                   platform::StatusText* status, const QString& outputFolder,
                   QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                   platform::CAxImage* imageConverter) {
    // Reading a pipe, a device or a socket could wait for ever and hold up the whole batch.
    if (IsPresentButNotRegular(inputPath)) {
        qCWarning(lcBatch) << inputPath << "is not a regular file: not salvaged";
        RemoveFolderTree(outputFolder);
        return false;
    }
    QString unreadable;
    if (!OpensForReading(inputPath, unreadable)) {
        qCWarning(lcBatch) << inputPath << "cannot be opened for reading:" << unreadable;
        RemoveFolderTree(outputFolder);
        return false;
    }
    const int format = DetectPackageFormat(inputPath);
    try {
        if (format == kPackageFileFormat)
            RunPackageRoute(inputPath, progress, status, outputFolder, packageInputs, watcher,
                            imageConverter);
        else
            RepairBinaryDocument(inputPath, progress, status, outputFolder, packageInputs, watcher,
                                 imageConverter);
    } catch (const std::exception& error) {
        return FailAfterError(inputPath, outputFolder, watcher, error.what());
    } catch (...) {
        return FailAfterError(inputPath, outputFolder, watcher, "unknown error");
    }
    return KeepIfItHoldsFiles(outputFolder, format == kPackageFileFormat ? kPackagePictureFolder
                                                                         : kCompoundPictureFolder);
}

} // namespace mendora
