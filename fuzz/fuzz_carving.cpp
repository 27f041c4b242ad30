// The picture scan over one block with the real converter: every signature hit has its structure
// checked and, when it holds, is carved into a candidate and handed to the Qt image readers,
// whose size bound is exercised here as well. Every format's structure check also reads the whole
// input as a candidate of its own, and must stay within it.
#include "docsalvage/CImageExtractor.h"
#include "docsalvage/CandidateShape.h"
#include "docsalvage/FileUtils.h"
#include "platform/CAxImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The input in memory; a read outside it is refused, as the carving's reader refuses one.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(std::int64_t offset, unsigned char* out, std::size_t count) override {
        if (offset < 0 || count > m_size || std::uint64_t(offset) > m_size - count)
            return false;
        std::memcpy(out, m_data + offset, count);
        return true;
    }

private:
    const std::uint8_t* m_data;
    size_t m_size;
};

void checkEveryFormat(const std::uint8_t* data, size_t size) {
    MemorySource source(data, size);
    const auto window = static_cast<std::int64_t>(size);
    for (const PictureFormat format : {PictureFormat::Bmp, PictureFormat::Jpeg, PictureFormat::Tiff,
                                       PictureFormat::Png, PictureFormat::Gif}) {
        const CandidateShape shape = ShapeCandidate(format, source, 0, window);
        if (shape.length < 0 || shape.length > window || shape.examined < 0 ||
            shape.examined > window || (!shape.possible && shape.length != 0))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Scratch scratch;
    static platform::CAxImage converter;
    if (size > 65536)
        return 0;
    checkEveryFormat(data, size);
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
