#include "docsalvage/RepairBinaryDocument.h"

#include "docsalvage/CDocRepairEngine.h"
#include "docsalvage/CImageExtractor.h"
#include "docsalvage/DocSalvageLog.h"
#include "docsalvage/FileUtils.h"
#include "docsalvage/WordProbes.h"
#include "platform/WordWindowWatcher.h"

#include <QFile>

#include <memory>

namespace mendora {

namespace {

constexpr qsizetype kMaxTargetLength = 255;

// Writes one salvaged text as a document and removes the temporary text file afterwards,
// whatever the document step did. A text of blanks alone, with no carved picture for the
// document to carry, is nothing salvaged: it costs the office nothing and leaves no document
// that would pass for a result.
void WriteTextDocument(CDocRepairEngine& engine, int mode, const QString& inputPath,
                       const QString& outputFolder, const QString& suffix,
                       const QString& shortName) {
    const QString textPath = engine.ExtractText(mode);
    if (textPath.isEmpty())
        return;
    QStringList pictures;
    ListFilesInFolder(outputFolder + QStringLiteral("/pictures/"), pictures);
    if (pictures.isEmpty() && !TextFileHoldsContent(textPath)) {
        qCWarning(lcDocSalvage) << "text" << mode << "of" << inputPath
                                << "holds only blanks and there is no picture: no text document";
        QFile::remove(textPath);
        return;
    }
    const QString extension = IsWordBefore2007() ? QStringLiteral(".doc") : QStringLiteral(".docx");
    QString target = outputFolder + FileNameOfPath(inputPath) + suffix + extension;
    if (target.size() > kMaxTargetLength)
        target = outputFolder + shortName;
    engine.WriteTextAsDocument(target, textPath);
    QFile::remove(textPath);
}

} // namespace

void RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                          platform::StatusText* status, const QString& outputFolder,
                          const QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                          platform::CAxImage* imageConverter, ByteRanges* passedOver) {
    Q_UNUSED(packageInputs);
    if (watcher)
        watcher->start();
    {
        CImageExtractor extractor;
        extractor.ExtractImages(inputPath, outputFolder, status, progress, imageConverter);
    }
    {
        CDocRepairEngine engine;
        engine.m_textPassesOver = passedOver;
        engine.Repair(inputPath, progress, status, outputFolder);
        WriteTextDocument(engine, 0, inputPath, outputFolder, QStringLiteral("_TEXT"),
                          QStringLiteral("SlvFile.Doc"));
        WriteTextDocument(engine, 1, inputPath, outputFolder, QStringLiteral("_TEXT(2)"),
                          QStringLiteral("SlvFile(2).Doc"));
        if (status)
            status->setText(QStringLiteral("Done"));
    }
    if (watcher)
        watcher->stop();
}

} // namespace mendora
