// Runs the compound-file repair on arbitrary bytes with no office component: header, DIFAT, FAT,
// chains, the directory scan, the Root Entry search and the rebuild through structured storage.
#include "docsalvage/CDocRepairEngine.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString root = [] {
        qputenv("MENDORA_OFFICE_MODULE", "");
        return mendora::fuzz::FuzzRoot();
    }();
    if (size > (1u << 20))
        return 0;
    const QString input = root + QStringLiteral("/input.doc");
    mendora::fuzz::WriteInput(input, data, size);
    mendora::CDocRepairEngine engine;
    engine.Repair(input, nullptr, nullptr, root + QStringLiteral("/out/"));
    return 0;
}
