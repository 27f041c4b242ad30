// The picture scan over one block with the real converter: every signature hit is carved into a
// candidate and handed to the Qt image readers, whose size bound is exercised here as well.
#include "docsalvage/CImageExtractor.h"
#include "docsalvage/FileUtils.h"
#include "platform/CAxImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

using namespace mendora;

namespace {

struct Scratch {
    QTemporaryDir dir;
    QString input = dir.path() + QStringLiteral("/input.bin");
    QString temp = dir.path() + QStringLiteral("/temp/");
    QString pictures = dir.path() + QStringLiteral("/pictures/");
    Scratch() {
        QDir().mkpath(temp);
        QDir().mkpath(pictures);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Scratch scratch;
    static platform::CAxImage converter;
    if (size > 65536)
        return 0;
    {
        QFile out(scratch.input);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QFile input(scratch.input);
    if (!input.open(QIODevice::ReadOnly))
        return 0;
    CImageExtractor extractor;
    extractor.m_converter = &converter;
    // A copy of the block, exactly as long as the scan is told, so any read past it shows.
    std::vector<unsigned char> block(data, data + size);
    extractor.ScanBlockForImages(block.data(), static_cast<std::uint32_t>(size), 0,
                                 scratch.pictures, scratch.temp, input);
    QStringList stored;
    ListFilesInFolder(scratch.pictures, stored);
    for (const QString& file : stored)
        QFile::remove(file);
    return 0;
}
