// Body text of arbitrary document parts: every copied byte comes from the part, so the text file
// is bounded by a line end per run and CR LF for each LF.
#include "fuzz/FuzzSupport.h"
#include "packagesalvage/CDocxRepairEngine.h"

#include <cstdlib>

using namespace mendora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::FuzzRoot() + QStringLiteral("/document.xml");
    fuzz::WriteInput(path, data, size);
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    const QString text = engine.ExtractDocumentText(path);
    if (text.isEmpty())
        std::abort();
    QFile f(text);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    if (static_cast<std::size_t>(f.size()) > 4 * size)
        std::abort();
    return 0;
}
