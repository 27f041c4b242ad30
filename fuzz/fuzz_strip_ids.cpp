// Id stripping of arbitrary document parts: the result has no line ends and never grows.
#include "fuzz/FuzzSupport.h"
#include "packagesalvage/CDocxRepairEngine.h"

#include <cstdlib>

using namespace mendora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::FuzzRoot() + QStringLiteral("/document.xml");
    fuzz::WriteInput(path, data, size);
    CDocxRepairEngine engine(QStringLiteral(".docx"));
    engine.StripEmbedIds(path);
    engine.StripRelationshipIds(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray out = f.readAll();
    if (static_cast<std::size_t>(out.size()) > size || out.contains('\n'))
        std::abort();
    return 0;
}
