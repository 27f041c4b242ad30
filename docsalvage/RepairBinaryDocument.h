#pragma once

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
void RepairBinaryDocument(const QString& inputPath, platform::ProgressBar* progress,
                          platform::StatusText* status, const QString& outputFolder,
                          const QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                          platform::CAxImage* imageConverter);

} // namespace mendora
