#include "shell/batch/RepairOneFile.h"

namespace mendora {

int DetectPackageFormat(const QString&) {
    return kCompoundFileFormat;
}

bool RepairOneFile(const QString&, platform::ProgressBar*, platform::StatusText*, const QString&,
                   QStringList&, platform::WordWindowWatcher*, platform::CAxImage*) {
    return false;
}

} // namespace mendora
