#pragma once

#include <QIcon>
#include <QImage>

namespace mendora::resources {

// The main window's and the About box's pictures, our own art painted in code. Each is looked up
// by its resource id; an unknown id gives a null image. Needs a QGuiApplication (for the fonts).
namespace picture {
inline constexpr int kToolBarBanner = 161; // 309 x 70: product name and maker's logo on a fade
inline constexpr int kToolBarBand = 162;   // 159 x 71: vertical yellow gradient, one colour a row
inline constexpr int kToolBarStrip = 171;  // cells of 65 x 62 that carry their captions
inline constexpr int kAboutTitle = 172;    // 358 x 68
inline constexpr int kAboutLeft = 173;     // 37 x 266
inline constexpr int kAboutRight = 174;    // 36 x 267
inline constexpr int kAboutBottom = 175;   // 359 x 47
inline constexpr int kMenuStrip = 182;     // cells of 16 x 16
} // namespace picture

// The toolbar banner's size (picture 161), which its click area on the toolbar follows.
inline constexpr QSize kToolBarBannerSize{309, 70};

inline constexpr int kToolBarCellWidth = 65;
inline constexpr int kToolBarCellHeight = 62;
inline constexpr int kMenuCellSize = 16;
// Cells 0 to 4 of both strips: Add File(s), Repair File(s), Remove Selected, Remove All and
// Software Help.
inline constexpr int kStripCells = 5;

// The first and last row colours of the band.
inline constexpr QRgb kBandTopColour = 0xFFFDE76B;    // RGB(253, 231, 107)
inline constexpr QRgb kBandBottomColour = 0xFFFFD800; // RGB(255, 216, 0)

QImage LoadFramePicture(int id);

// The application's icon (resource 128) at the usual sizes.
QIcon ApplicationIcon();

} // namespace mendora::resources
