#pragma once

#include <QImage>

namespace mendora::resources {

// The main form's pictures, our own art painted in code, at the sizes the form lays out.
enum FormPictureId : int {
    kAddSignPicture = 178,          // 16 x 16: green add sign, bullet of the first step
    kRepairToolsPicture = 179,      // 16 x 16: repair tools, image of the Repair button
    kRepairedDocumentPicture = 180, // 194 x 88: a document with repair tools
    kRepairBulletPicture = 184,     // 16 x 16: repair tools, bullet of the second step
};

// The picture with that id; a null image for any other id.
QImage FormPicture(int id);

} // namespace mendora::resources
