#pragma once

#include "docsalvage/ByteRanges.h"
#include "platform/ProgressBar.h"
#include "platform/StatusText.h"

#include <QString>
#include <QStringList>

namespace mendora {

namespace platform {
class CAxImage;
class WordWindowWatcher;
} // namespace platform

// The compound-file route for one input: carves the pictures, has the engine repair and rebuild
// the document, and writes the two salvaged texts as documents into the output folder (which
// ends with "/"); a text of blanks alone is not written. The dispatcher judges the outcome by
// the files left in the folder. packageInputs belongs to the batch and is never touched here.
// The raw text reading reads the bytes of passedOver as zeros: where a package route ran first,
// they are what the package's structure explains, and no text of the input.
void RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                          platform::StatusText* status, const QString& outputFolder,
                          const QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                          platform::CAxImage* imageConverter, ByteRanges* passedOver = nullptr);

} // namespace mendora
