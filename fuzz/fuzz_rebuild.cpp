// Runs the compound-file repair on arbitrary bytes with no office component: header, DIFAT, FAT,
// chains, the directory scan, the Root Entry search and the rebuild through structured storage.
#include "docsalvage/CDocRepairEngine.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString scratch = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/mendora-fuzz-rebuild");
        QDir().mkpath(dir);
        qputenv("MENDORA_OFFICE_MODULE", "");
        qputenv("TMPDIR", QFile::encodeName(dir));
        return dir;
    }();
    if (size > (1u << 20))
        return 0;
    const QString input = scratch + QStringLiteral("/input.doc");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    mendora::CDocRepairEngine engine;
    engine.Repair(input, nullptr, nullptr, scratch + QStringLiteral("/out/"));
    return 0;
}
