// Feeds arbitrary bytes to the compound-file reader: the allocation tables are loaded and the
// chain of every start sector found where directory entries keep theirs is copied out.
#include "docsalvage/CDocRepairEngine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <unistd.h>

namespace {

// Directory entries keep their start sector at 116 within each 128-byte entry.
constexpr size_t kStartOffset = 116;
constexpr size_t kEntrySize = 128;
constexpr int kMaxStarts = 64;

QString g_scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine's temporary folder lives below $TMPDIR; a private one keeps the fuzzer's
    // clean-up away from any other run of the program. It is made and removed for every input,
    // as the fuzzer may end the process without running exit handlers.
    g_scratch = QStringLiteral("/tmp/mendora-fuzz-") + QString::number(getpid());
    setenv("TMPDIR", QFile::encodeName(g_scratch).constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (!QDir().mkpath(g_scratch))
        return 0;
    const QString input = g_scratch + QStringLiteral("/input");
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        mendora::CDocRepairEngine engine;
        if (!engine.m_source.open(input, mendora::platform::ExclusiveFile::Mode::Read))
            return 0;
        engine.m_fileSize = static_cast<std::uint32_t>(size);
        if (engine.LoadAllocationTables()) {
            int starts = 0;
            for (size_t off = kStartOffset; off + 4 <= size && starts < kMaxStarts;
                 off += kEntrySize, ++starts) {
                const auto start = qFromLittleEndian<std::int32_t>(data + off);
                const QString chain = engine.ExtractChain(start);
                if (!chain.isEmpty())
                    QFile::remove(chain);
            }
        }
        // The destructor removes the engine's temporary folder.
    }
    QDir(g_scratch).removeRecursively();
    return 0;
}
