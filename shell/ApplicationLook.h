#pragma once

#include <QPalette>
#include <QProxyStyle>
#include <QString>

#include <memory>

namespace mendora {

// The application looks, by command id. Only the stored value chooses one; no menu offers them.
namespace look {
inline constexpr unsigned kOffice2000 = 32833;
inline constexpr unsigned kOfficeXP = 32834;
inline constexpr unsigned kOffice2003 = 32835;
inline constexpr unsigned kWindowsXP = 32836;
inline constexpr unsigned kVS2005 = 32837;
inline constexpr unsigned kOffice2007Blue = 32838;
inline constexpr unsigned kOffice2007Black = 32839;
inline constexpr unsigned kOffice2007Silver = 32840;
inline constexpr unsigned kOffice2007Aqua = 32841;
inline constexpr unsigned kVS2008 = 32842;
inline constexpr unsigned kFirst = kOffice2000;
inline constexpr unsigned kLast = kVS2008;
inline constexpr unsigned kDefault = kOffice2007Blue;
} // namespace look

// How bars dock after a look change: the standard mode, or smart docking with markers.
enum class DockingMode { Standard = 2, Smart = 128 };

// The painter of one look: the Fusion style in the look's own colours, named after the visual
// manager it stands for.
class CVisualManagerStyle : public QProxyStyle {
public:
    CVisualManagerStyle(QString managerName, QPalette palette);

    const QString& managerName() const { return m_managerName; }
    QPalette standardPalette() const override { return m_palette; }

private:
    QString m_managerName;
    QPalette m_palette;
};

// The manager of a look id; none for an id outside the table.
std::unique_ptr<CVisualManagerStyle> CreateVisualManager(unsigned lookId);
// The manager that paints before any look was chosen (and the one of the Office 2000 look).
std::unique_ptr<CVisualManagerStyle> CreateBaseVisualManager();
// The kit's plain Office 2007 manager, whose bar painting the banner-painting manager replaces.
std::unique_ptr<CVisualManagerStyle> CreatePlainVisualManager2007();
// The docking mode that a look leaves behind.
DockingMode DockingModeAfter(unsigned lookId);

} // namespace mendora
