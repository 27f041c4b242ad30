#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace mendora::platform {

// The image converter that the main form hosts: tells a picture type from an extension, loads a
// picture file as that type and saves the picture it last loaded in a type of choice. Results
// follow the automation convention: nonzero on success.
class CAxImage {
public:
    // Type codes; 0 for an extension that names no known type.
    enum : std::int32_t { Unknown = 0, Bmp = 1, Jpeg = 2, Gif = 3, Tiff = 4, Png = 5 };

    virtual ~CAxImage() = default;

    // The extension without its dot, compared without regard to case.
    virtual std::int32_t GetImageType(const QString& extension);
    // Loads the file as a picture of the given type only; the last good picture is kept when
    // this fails.
    virtual std::int32_t LoadImageFile(const QString& path, std::int32_t type);
    // Writes the last loaded picture to path in the given type.
    virtual std::int32_t SaveImageFile(const QString& path, std::int32_t type);

    // Lets go of the memory kept for the next load; the last loaded picture stays.
    void ReleaseScratch();

private:
    QImage m_picture;
    // What the load before the last one left: the next picture is decoded into its memory when
    // it has the same size and format, as a run of scanned pages has.
    QImage m_scratch;
};

} // namespace mendora::platform
