/*
 * Drives Word through automation for two salvage steps. One opens a damaged source with
 * open-and-repair and saves it to the target. The other builds a new document from a text file and
 * the pictures in the destination's Media folder. Each step creates its own dispatch, saves with
 * SaveAs, closes the document, then quits and releases Word. Automation failures arrive as
 * exceptions, which describe turns into text for the log.
 */
#include "packagesalvage/CDocxRepairEngine.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProbes.h"
#include "docsalvage/WordProcessControl.h"
#include "docsalvage/WordWrappers.h"
#include "packagesalvage/PackageLog.h"
#include "platform/ExclusiveFile.h"
#include "platform/WholeFileCopy.h"

#include <QFile>
#include <QStringList>

namespace mendora {

namespace {

// Rethrowing lets catch clauses pick the type: an automation failure gives its own description, a
// standard exception its what() text read in the local 8-bit encoding, and anything else the fixed
// phrase below.
QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::AutomationFailure& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QStringLiteral("an unknown failure");
}

// Only the file name is given; every other SaveAs argument is missing, so Word chooses the format
// and options itself.
void saveAs(CWordDocument& document, const QString& target, const Variant& missing) {
    document.SaveAs(Variant::String(target), missing, missing, missing, missing, missing, missing,
                    missing, missing, missing, missing, missing, missing, missing, missing,
                    missing);
}

} // namespace

bool CDocxRepairEngine::RepairThroughWord(const QString& source, const QString& target) {
    qCDebug(lcPackage) << "open-and-repair of" << source << "into" << target;
    TerminateWord();
    // On an automation error Word is not quit: the next TerminateWord ends its process, and
    // whatever it wrote to the target stays.
    try {
        CWordApplication app;
        if (!app.CreateDispatch(kWordProgId))
            return false;
        const Variant missing = Variant::Missing();
        const Variant yes = Variant::Bool(true);
        CWordDocuments documents = app.GetDocuments();
        if (!documents.isNull()) {
            // Of the sixteen positional arguments, the thirteenth (OpenAndRepair) and fifteenth
            // (NoEncodingDialog) are true; the rest are left missing.
            CWordDocument document = documents.Open(
                Variant::String(source), missing, missing, missing, missing, missing, missing,
                missing, missing, missing, missing, missing, yes, missing, yes, missing);
            if (!document.isNull()) {
                saveAs(document, target, missing);
                document.Close(Variant::Int16(0), missing, missing);
            }
        }
        app.Quit(missing, missing, missing);
        app.ReleaseDispatch();
        // With Word 2007 or later the step succeeds here. Older Word falls through to the cleanup
        // below.
        if (!IsWordBefore2007())
            return true;
    } catch (...) {
        qCWarning(lcPackage) << "open-and-repair of" << source << "into" << target
                             << "failed:" << describe(std::current_exception());
        return false;
    }
    // Before 2007 the target is never kept: after Word is ended, a successful exclusive read-write
    // open shows nothing holds it, and it is removed. The step reports failure on either path.
    TerminateWord();
    platform::ExclusiveFile saved;
    if (!saved.open(target, platform::ExclusiveFile::Mode::ReadWrite))
        return false;
    saved.close();
    QFile::remove(target);
    return false;
}

bool CDocxRepairEngine::TextToWordDocument(const QString& target, const QString& textPath) {
    CWordApplication app;
    if (!app.CreateDispatch(kWordProgId)) {
        // Without Word the text is still kept next to the target, and the step reports failure.
        CopyTextBesideTarget(textPath, target);
        return false;
    }
    // On an automation error the new document is abandoned unsaved and Word is only released.
    try {
        const Variant missing = Variant::Missing();
        CWordDocuments documents = app.GetDocuments();
        if (!documents.isNull()) {
            CWordDocument document = documents.Add(missing, missing, missing, missing);
            if (!document.isNull()) {
                CWordInlineShapes shapes = document.GetInlineShapes();
                if (!shapes.isNull()) {
                    // The separator is added only when missing: "C:/out" and "C:/out/" both give
                    // "C:/out/Media".
                    const QString media = m_destFolder + (m_destFolder.endsWith(QLatin1Char('/'))
                                                              ? QStringLiteral("Media")
                                                              : QStringLiteral("/Media"));
                    QStringList pictures;
                    ListFilesInFolder(media, pictures);
                    // Pictures go in by file number, so they keep the order in which they were
                    // numbered.
                    SortByFileNumber(pictures);
                    for (const QString& picture : pictures) {
                        // A picture Word cannot take is left out; the rest still go in.
                        try {
                            shapes.AddPicture(picture, missing, missing, missing);
                        } catch (...) {
                            qCWarning(lcPackage)
                                << "picture" << picture
                                << "left out:" << describe(std::current_exception());
                        }
                    }
                }
            }
            CWordSelection selection = app.GetSelection();
            if (!selection.isNull()) {
                // The text is inserted after the pictures; only the font below sits inside its own
                // try.
                selection.InsertFile(textPath, missing, missing, missing, missing);
                // The font is a nicety: the document is saved without it when Word refuses.
                try {
                    selection.SetStart(1);
                    CWordRange range = selection.GetRange();
                    if (!range.isNull()) {
                        CWordFont font = range.GetFont();
                        if (!font.isNull())
                            font.SetName(QStringLiteral("Times New Roman"));
                    }
                } catch (...) {
                    qCWarning(lcPackage) << "font of the text document not set:"
                                         << describe(std::current_exception());
                }
            }
            saveAs(document, target, missing);
            document.Close(Variant::Int16(0), missing, missing);
        }
        app.Quit(missing, missing, missing);
        app.ReleaseDispatch();
        TerminateWord();

        // The exclusive open comes after Word is ended; if it fails the step reports failure.
        platform::ExclusiveFile saved;
        if (!saved.open(target, platform::ExclusiveFile::Mode::ReadWrite))
            return false;
        char head[2] = {};
        const std::int64_t n = saved.readAt(0, head, 2);
        saved.close();
        // A file that starts with "PK" is a ZIP package, so an "x" is appended to its name, for
        // example "out.doc" becomes "out.docx". If the rename fails, the text is copied beside the
        // target instead.
        if (n >= 2 && head[0] == 'P' && head[1] == 'K') {
            // Word saved a package: the name says so. The rename never replaces a file.
            if (!platform::MoveFileWhole(target, target + QStringLiteral("x"),
                                         platform::ExistingTarget::Keep))
                CopyTextBesideTarget(textPath, target);
        }
        return true;
    } catch (...) {
        qCWarning(lcPackage) << "text document" << target
                             << "failed:" << describe(std::current_exception());
        // After any other automation failure the text is copied beside the target, and the step
        // still reports success.
        CopyTextBesideTarget(textPath, target);
        return true;
    }
}

} // namespace mendora
