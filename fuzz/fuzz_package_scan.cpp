// Scan and salvage of arbitrary bytes: nothing may crash, hang or land outside the working folder.
#include "fuzz/FuzzSupport.h"
#include "packagesalvage/CDocxRepairEngine.h"

#include <cstdio>

using namespace mendora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& inner = fuzz::FuzzRoot();
    // The top of the scratch root: three levels above the per-user folder's parent.
    const QString top = QDir(inner + QStringLiteral("/../../..")).canonicalPath();
    const QString input = top + QStringLiteral("/input.docx");
    fuzz::WriteInput(input, data, size);
    const QString temp = GetTempFolder();
    {
        CDocxRepairEngine engine(QStringLiteral(".docx"));
        if (!engine.OpenInputFile(input))
            std::abort();
        engine.ScanPackage();
        const QString working = QDir(temp + QStringLiteral("TempDirPomel")).canonicalPath();
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (info.isDir() || path == input)
                continue;
            if (path.startsWith(working + QLatin1Char('/')) ||
                path == temp + QStringLiteral("temp12temp.zip"))
                continue;
            std::fprintf(stderr, "file outside the working folder: %s\n", qPrintable(path));
            std::abort();
        }
    }
    return 0;
}
