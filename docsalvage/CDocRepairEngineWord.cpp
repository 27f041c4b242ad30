#include "docsalvage/CDocRepairEngine.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/InsertedPictures.h"
#include "docsalvage/ReadTextFile.h"
#include "docsalvage/WordProcessControl.h"
#include "docsalvage/WordWrappers.h"

#include <QFile>
#include <QStringList>

namespace mendora {

namespace {

constexpr qsizetype kMaxTargetLength = 255;

// Word's Open with repair; the retry differs only in Format.
CWordDocument openWithRepair(CWordDocuments& documents, const QString& path, const Variant& format,
                             const Variant& missing) {
    const Variant yes = Variant::Bool(true);
    return documents.Open(Variant::String(path), missing, missing, missing, missing, missing,
                          missing, missing, missing, format, missing, missing, yes, missing, yes,
                          missing);
}

void saveAs(CWordDocument& document, const QString& target, const Variant& missing) {
    document.SaveAs(Variant::String(target), missing, missing, missing, missing, missing, missing,
                    missing, missing, missing, missing, missing, missing, missing, missing,
                    missing);
}

void closeWithoutSaving(CWordDocument& document, const Variant& missing) {
    document.Close(Variant::Int16(0), missing, missing);
}

// The text file that a text document takes: the salvaged text, after the line on the pictures
// that the document does not carry when there are such, in a temporary file of its own that goes
// with this object. Where that file cannot be made, the text alone.
class TextWithLine {
public:
    TextWithLine(const QString& textPath, const InsertedPictures& pictures) : m_path(textPath) {
        const QByteArray line = LeftOutPicturesLine(pictures);
        if (line.isEmpty())
            return;
        m_written = TextFileAfterLine(textPath, line, GetEngineTempFolder());
        if (!m_written.isEmpty())
            m_path = m_written;
    }
    ~TextWithLine() {
        if (!m_written.isEmpty())
            QFile::remove(m_written);
    }
    TextWithLine(const TextWithLine&) = delete;
    TextWithLine& operator=(const TextWithLine&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_written;
};

} // namespace

bool CDocRepairEngine::OpenAndSaveWithWord(const QString& documentPath) {
    TerminateWord();
    CWordApplication app;
    if (!app.CreateDispatch(kWordProgId))
        return false;
    // On a failure Word is only released; the next TerminateWord ends its process.
    try {
        const Variant missing = Variant::Missing();
        app.SetVisible(false);
        CWordDocuments documents = app.GetDocuments();
        if (!documents.isNull()) {
            CWordDocument document;
            try {
                document = openWithRepair(documents, documentPath, Variant::Bool(true), missing);
            } catch (const std::exception&) {
                document = openWithRepair(documents, documentPath, Variant::Int32(3), missing);
            }
            if (!document.isNull()) {
                QString target = m_destFolder + FileNameOfPath(m_sourcePath);
                if (m_saveCount != 0 || target.size() > kMaxTargetLength)
                    target = m_destFolder + QStringLiteral("RepFile%1.doc").arg(m_saveCount);
                saveAs(document, target, missing);
                // Counted as soon as the file is written, so that a later save never takes
                // its name, even when closing fails.
                ++m_saveCount;
                closeWithoutSaving(document, missing);
                document.ReleaseDispatch();
            }
        }
        app.Quit(missing, missing, missing);
        app.ReleaseDispatch();
        return true;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

bool CDocRepairEngine::WriteTextAsDocument(const QString& target, const QString& textPath) {
    if (m_status)
        m_status->setText(QStringLiteral("Writing text to file..."));
    CWordApplication app;
    if (!app.CreateDispatch(kWordProgId)) {
        CopyTextBesideTarget(textPath, target);
        return false;
    }
    // On a failure the new document is abandoned unsaved and Word is only released.
    try {
        const Variant missing = Variant::Missing();
        CWordDocuments documents = app.GetDocuments();
        if (!documents.isNull()) {
            CWordDocument document = documents.Add(missing, missing, missing, missing);
            if (!document.isNull()) {
                const InsertedPictures pictures =
                    PicturesForTextDocument(m_destFolder + QStringLiteral("/pictures/"));
                CWordInlineShapes shapes = document.GetInlineShapes();
                if (!shapes.isNull()) {
                    for (const QString& picture : pictures.files)
                        shapes.AddPicture(picture, missing, missing, missing);
                }
                CWordSelection selection = app.GetSelection();
                if (!selection.isNull()) {
                    // Where the pictures stop short of the folder, the text opens with a line
                    // that says where the others are.
                    const TextWithLine inserted(textPath,
                                                shapes.isNull() ? InsertedPictures{} : pictures);
                    try {
                        selection.InsertFile(inserted.path(), missing, missing, missing, missing);
                    } catch (const std::exception&) {
                        selection.SetText(ReadTextFile(inserted.path()));
                    }
                    // The font is a nicety: the document is saved without it when Word refuses.
                    try {
                        selection.SetStart(1);
                        CWordRange range = selection.GetRange();
                        if (!range.isNull()) {
                            CWordFont font = range.GetFont();
                            if (!font.isNull())
                                font.SetName(QStringLiteral("Times New Roman"));
                        }
                    } catch (const std::exception&) {
                    }
                }
                saveAs(document, target, missing);
                closeWithoutSaving(document, missing);
                selection.ReleaseDispatch();
                document.ReleaseDispatch();
                ++m_saveCount;
            }
        }
        app.Quit(missing, missing, missing);
        app.ReleaseDispatch();
        return true;
    } catch (...) {
        CopyTextBesideTarget(textPath, target);
        return true;
    }
}

} // namespace mendora
