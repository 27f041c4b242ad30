#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/CPathCreator.h"
#include "docsalvage/FileUtils.h"
#include "packagesalvage/PackageLog.h"
#include "platform/ExclusiveFile.h"
#include "platform/WholeFileCopy.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace mendora {

namespace {

constexpr qsizetype kMaxOutputPath = 255;

// Copies the input to a new file, reading it through an open without sharing, so an input that
// another program holds that way is not copied. An existing target is never replaced.
bool copyInputWithoutSharing(const QString& input, const QString& target) {
    platform::ExclusiveFile source;
    if (!source.open(input, platform::ExclusiveFile::Mode::Read))
        return false;
    const QByteArray native = QFile::encodeName(target);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> buf(1 << 16);
    std::int64_t offset = 0;
    bool ok = true;
    for (;;) {
        const std::int64_t n =
            source.readAt(offset, buf.data(), static_cast<std::int64_t>(buf.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        std::int64_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
        offset += n;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

} // namespace

bool CDocxRepairEngine::RepairPackage(const QString& input, const QString& folder,
                                      platform::StatusText* status,
                                      platform::ProgressBar* progress) {
    m_destFolder = folder;
    const QString temp = GetTempFolder();
    const QString working = temp + QStringLiteral("TempDirPomel/");
    if (temp.isEmpty()) {
        // No private temporary folder: nothing is made in a folder that others could control.
        m_status = status;
        m_progress = progress;
        SetStatusText(QStringLiteral("Opening file Fail.."));
        return true;
    }
    RemoveFolderTree(working);
    const QString dest = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString name = FileNameOfPath(input);
    m_status = status;
    m_progress = progress;

    const QString scratchArchive = temp + QStringLiteral("temp12temp.zip");
    const QString firstPackage = temp + QStringLiteral("temp12kol1") + m_ext;
    const QString secondPackage = temp + QStringLiteral("temp12kol2") + m_ext;
    auto removeScratch = [&] {
        QFile::remove(scratchArchive);
        QFile::remove(firstPackage);
        QFile::remove(secondPackage);
        RemoveFolderTree(working);
    };
    removeScratch();

    SetStatusText(QStringLiteral("Opening file.."));
    const QString copy = temp + NewGuidString() + m_ext;
    const bool copied = copyInputWithoutSharing(input, copy);
    // A copy that could not be made whole is gone; a cut one would be repaired as the input.
    const bool resultA = copied && RepairThroughWord(copy, dest + name);
    if (copied)
        QFile::remove(copy);

    if (!OpenInputFile(input)) {
        SetStatusText(QStringLiteral("Opening file Fail.."));
        removeScratch();
        return true;
    }
    SetStatusText(QStringLiteral("Opening file Done.."));
    SetStatusText(QStringLiteral("Extracting file content.."));
    if (!ScanPackage()) {
        // An unreadable input or a full disk: this input's salvage ends here.
        removeScratch();
        return true;
    }
    SetStatusText(QStringLiteral("Extracting file content Done.."));
    SetStatusText(QStringLiteral("Making new file.."));
    SetStatusText(QStringLiteral("Making New content file.."));

    QStringList pictures;
    ListFilesInFolder(working + QStringLiteral("word/media"), pictures);
    const QString media = dest + QStringLiteral("Media/");
    {
        CPathCreator creator;
        creator.CreatePath(media);
    }
    for (const QString& picture : pictures) {
        // A picture that does not fit is left out whole, never cut.
        platform::CopyFileWhole(picture, media + FileNameOfPath(picture),
                                platform::ExistingTarget::Replace);
    }
    if (pictures.isEmpty())
        RemoveFolderTree(media);

    ZipFolderTree(working, firstPackage);
    SetStatusText(QStringLiteral("Making New content file (Second attempt).."));
    // A skeleton that could not be written whole gives no second package.
    if (WritePackageSkeleton(working))
        ZipFolderTree(working, secondPackage);

    SetStatusText(QStringLiteral("Extracting Text.."));
    const QString text = ExtractDocumentText(working + QStringLiteral("word/document.xml"));
    SetStatusText(QStringLiteral("Making new file Done.."));
    RemoveFolderTree(working);
    QFile::remove(scratchArchive);

    // A body text of blanks alone, with no picture for the document to carry, is nothing
    // salvaged: no text document, and no office time.
    const bool textDocument =
        !text.isEmpty() && (!pictures.isEmpty() || TextFileHoldsContent(text));
    if (!text.isEmpty() && !textDocument)
        qCWarning(lcPackage) << "body text of" << input
                             << "holds only blanks and there is no picture: no text document";
    if (textDocument) {
        QString target = dest + name + QStringLiteral("_TEXT.doc");
        if (target.size() > kMaxOutputPath)
            target = dest + QStringLiteral("textfile.doc");
        TextToWordDocument(target, text);
    }
    // The body text has served its purpose (or is the empty file of a part that was not
    // salvaged); it is not left lying in the temporary folder.
    QFile::remove(temp + QStringLiteral("Qx0121test.txt"));

    bool resultB = false;
    const bool ranB = !resultA && QFile::exists(firstPackage);
    if (ranB) {
        QString target = dest + name;
        if (target.size() > kMaxOutputPath)
            target = dest + QStringLiteral("RepFile1") + m_ext;
        resultB = RepairThroughWord(firstPackage, target);
        QFile::remove(firstPackage);
    }
    if (QFile::exists(secondPackage) && !resultA && !(ranB && resultB)) {
        QString target = dest + QStringLiteral("Rep_") + name;
        if (target.size() > kMaxOutputPath)
            target = dest + QStringLiteral("RepFile2") + m_ext;
        RepairThroughWord(secondPackage, target);
        QFile::remove(secondPackage);
    }

    removeScratch();
    return true;
}

} // namespace mendora
