/*
 * Tests CAxImage's mapping of extensions to type codes, its load and save, and the picture
 * loader's refusal of files that are no picture or whose headers claim more than the file holds.
 * Pictures are made in memory, either through Qt's encoders or by hand as in HugeBmp and the PNG
 * with a forged chunk, then written into a temporary directory. Load and save report failure as 0
 * and success as nonzero.
 */
#include "platform/CAxImage.h"
#include "platform/PictureLoader.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

namespace mendora::platform {
namespace {

// The odd 6 x 4 size lets the JPEG round trip be checked by its dimensions; EXPECT rather than
// ASSERT reports a failed encode and still returns whatever the buffer holds.
QByteArray Encode(const char* format) {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A 24-bit BMP header that claims 100,000 x 100,000 pixels, followed by a few pixel bytes.
QByteArray HugeBmp() {
    // 54 bytes cover the 14-byte file header and the 40-byte info header; the 16 pixel bytes that
    // follow are nowhere near what 100,000 x 100,000 pixels at 3 bytes each would need.
    QByteArray b(54 + 16, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    // Standard BMP offsets: 2 file size, 10 start of pixel data, 14 info header size, 18 width, 22
    // height, 26 planes, 28 bits per pixel.
    put32(2, static_cast<quint32>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    qToLittleEndian<quint16>(1, b.data() + 26);
    qToLittleEndian<quint16>(24, b.data() + 28);
    return b;
}

TEST(CAxImageTest, TypeCodesIgnoreCase) {
    CAxImage image;
    const struct {
        const char* extension;
        std::int32_t type;
    } cases[] = {{"bmp", CAxImage::Bmp},  {"BMP", CAxImage::Bmp},   {"Jpg", CAxImage::Jpeg},
                 {"jpg", CAxImage::Jpeg}, {"JPEG", CAxImage::Jpeg}, {"Tif", CAxImage::Tiff},
                 {"Png", CAxImage::Png},  {"Gif", CAxImage::Gif},   {"doc", CAxImage::Unknown},
                 {"", CAxImage::Unknown}};
    for (const auto& c : cases)
        EXPECT_EQ(image.GetImageType(QString::fromLatin1(c.extension)), c.type) << c.extension;
}

TEST(CAxImageTest, LoadsAsTheGivenTypeAndSavesTheLastPictureAsJpeg) {
    test::TempDir dir;
    const QString png = dir.file(QStringLiteral("candidate.Png"));
    ASSERT_TRUE(test::WriteFile(png, Encode("PNG")));
    const QString jpeg = dir.file(QStringLiteral("out.Jpg"));
    CAxImage image;

    EXPECT_EQ(image.SaveImageFile(jpeg, CAxImage::Jpeg), 0) << "nothing loaded yet";
    // A PNG loaded as Bmp fails, because the type passed in, not the file's content, chooses the
    // decoder.
    EXPECT_EQ(image.LoadImageFile(png, CAxImage::Bmp), 0) << "the type decides, not the content";
    EXPECT_EQ(image.LoadImageFile(png, CAxImage::Unknown), 0);
    ASSERT_NE(image.LoadImageFile(png, CAxImage::Png), 0);
    // A failed load keeps the last good picture.
    EXPECT_EQ(image.LoadImageFile(dir.file(QStringLiteral("missing.Png")), CAxImage::Png), 0);
    // What is saved is the picture loaded by the Png call above, despite the failed load in
    // between.
    ASSERT_NE(image.SaveImageFile(jpeg, CAxImage::Jpeg), 0);

    QImageReader reader(jpeg);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.read().size(), QSize(6, 4));
    // The saved JPEG must also pass the separate picture loader.
    EXPECT_TRUE(LoadPicturePath(jpeg));
}

TEST(CAxImageTest, HugeClaimedSizeIsRefused) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("huge.bmp"));
    ASSERT_TRUE(test::WriteFile(path, HugeBmp()));
    CAxImage image;
    // Both loaders refuse the header's claim instead of allocating for it.
    EXPECT_EQ(image.LoadImageFile(path, CAxImage::Bmp), 0);
    EXPECT_FALSE(LoadPicturePath(path));
}

TEST(CAxImageTest, PngChunkClaimingMoreThanTheFileIsRefused) {
    test::TempDir dir;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QString good = dir.file(QStringLiteral("good.Png"));
    ASSERT_TRUE(test::WriteFile(good, png));
    // After the 8-byte signature and the 25-byte header chunk: a text chunk claiming 1.7 GB.
    const QString bad = dir.file(QStringLiteral("bad.Png"));
    ASSERT_TRUE(test::WriteFile(
        bad, QByteArray(png).insert(33, QByteArray("\x65\x54\x32\x1DtEXtComment\0x", 17))));
    CAxImage image;
    EXPECT_NE(image.LoadImageFile(good, CAxImage::Png), 0);
    EXPECT_EQ(image.LoadImageFile(bad, CAxImage::Png), 0);
    EXPECT_FALSE(LoadPicturePath(bad));
    // Image data is decoded as it comes, so its claim is left to the decoder's own limits.
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The check passes the good file and leaves the position at 0, so the decoder can still read
    // it from the start.
    EXPECT_TRUE(PngChunksFitTheFile(file));
    EXPECT_EQ(file.pos(), 0);
}

TEST(CAxImageTest, LoaderRefusesWhatIsNoPicture) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("text.Jpg"));
    // A JPEG start marker followed by text: the signature alone does not make a picture.
    ASSERT_TRUE(test::WriteFile(path, "\xFF\xD8\xFF not really"));
    EXPECT_FALSE(LoadPicturePath(path));
    EXPECT_FALSE(LoadPicturePath(dir.file(QStringLiteral("missing.Jpg"))));
}

} // namespace
} // namespace mendora::platform
