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

// Format codes of DetectPackageFormat.
enum PackageFormat : int { kCompoundFileFormat = 0, kPackageFileFormat = 1 };

// Package or compound file, by the first two bytes or, when they tell nothing or the file cannot
// be opened for reading and writing without sharing, by the name.
int DetectPackageFormat(const QString& path);

// Runs the matching salvage route for one input into its output folder (ending with "/") and
// judges the outcome by what the routes left on disk: a file with something in it. An output
// folder that received nothing is removed. An input that is not a regular file or cannot be
// opened for reading fails at once, its folder removed. A package input is appended to
// packageInputs.
bool RepairOneFile(const QString& inputPath, platform::ProgressBar* progress,
                   platform::StatusText* status, const QString& outputFolder,
                   QStringList& packageInputs, platform::WordWindowWatcher* watcher,
                   platform::CAxImage* imageConverter);

} // namespace mendora
