#include "docsalvage/CDocRepairEngine.h"

#include "docsalvage/FileUtils.h"
#include "docsalvage/TextExtraction.h"
#include "platform/TextModeFile.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace mendora {

namespace {
constexpr std::uint32_t kBlockSize = 65536;
}

QString CDocRepairEngine::ExtractText(int mode) {
    const QString folder = GetEngineTempFolder();
    // Without the private temporary folder there is nowhere safe to put the text.
    if (folder.isEmpty())
        return QString();
    const QString path = folder + NewGuidString() + QStringLiteral(".txt");
    platform::TextModeFile text;
    if (!text.create(path))
        return QString();
    if (m_status)
        m_status->setText(QStringLiteral("Extracting Text..."));

    const std::uint32_t blocks = m_fileSize / kBlockSize;
    const std::uint32_t rest = m_fileSize % kBlockSize;
    std::vector<unsigned char> block(kBlockSize);
    for (std::uint32_t i = 0; i < blocks; ++i) {
        setProgress(static_cast<int>(100ull * i / blocks));
        readInput(static_cast<std::int64_t>(i) * kBlockSize, block.data(), kBlockSize);
        if (m_textPassesOver)
            m_textPassesOver->Blank(static_cast<std::int64_t>(i) * kBlockSize, block.data(),
                                    kBlockSize);
        ExtractChunkText(block.data(), kBlockSize, mode, text);
    }
    if (rest != 0) {
        std::memset(block.data(), 0, kBlockSize);
        readInput(static_cast<std::int64_t>(m_fileSize) - rest, block.data(), rest);
        if (m_textPassesOver)
            m_textPassesOver->Blank(static_cast<std::int64_t>(m_fileSize) - rest, block.data(),
                                    rest);
        ExtractChunkText(block.data(), rest, mode, text);
    }
    if (m_status)
        m_status->setText(QStringLiteral("Extracting Text Done..."));

    if (!text.close()) {
        // A write error (a full disk) leaves a text that is cut short at an unknown point:
        // the step fails rather than hand on a partial text.
        QFile::remove(path);
        return QString();
    }
    return path;
}

} // namespace mendora
