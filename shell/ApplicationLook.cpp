/*
 * Turns each look id into a style object named after a visual manager and carrying a palette built
 * from one of seven colour sets. CreateVisualManager picks the name and set by id, sends Office
 * 2000 to the base manager and all four Office 2007 ids to CPomelBCGPVisualManager2007, and
 * returns null for an unknown id. DockingModeAfter answers separately which docking mode an id
 * leaves behind.
 */
#include "shell/ApplicationLook.h"

#include "shell/CPomelBCGPVisualManager2007.h"

#include <QStyleFactory>

#include <utility>

namespace mendora {

namespace {

struct LookColours {
    QColor window;
    QColor base;
    QColor button;
    QColor highlight;
    QColor highlightedText;
    QColor text;
};

QPalette PaletteOf(const LookColours& c) {
    // The two-colour constructor derives every other role from the button and window colours,
    // including the disabled group's greyed text; the calls below then replace single roles.
    QPalette palette(c.button, c.window);
    palette.setColor(QPalette::Base, c.base);
    // lighter(106) raises the HSV value by 6 percent: the classic window grey, value 212, becomes
    // about 225.
    palette.setColor(QPalette::AlternateBase, c.window.lighter(106));
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    // The look's text colour is for enabled controls only: the disabled group keeps the greyed
    // text that the toolkit derives from the look's colours, so a disabled control looks disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, c.text);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    return palette;
}

// Fields in declaration order: window, base, button, highlight, highlighted text, text.
const LookColours kClassic{{212, 208, 200}, Qt::white, {212, 208, 200},
                           {10, 36, 106},   Qt::white, Qt::black};
const LookColours kOfficeXP{{239, 237, 222}, Qt::white, {246, 246, 246},
                            {182, 189, 210}, Qt::black, Qt::black};
const LookColours kOffice2003{{195, 218, 249}, Qt::white, {221, 236, 254},
                              {255, 238, 194}, Qt::black, Qt::black};
const LookColours kWindowsXP{{236, 233, 216}, Qt::white, {236, 233, 216},
                             {49, 106, 197},  Qt::white, Qt::black};
const LookColours kVS2005{{238, 237, 229}, Qt::white, {245, 244, 238},
                          {193, 210, 238}, Qt::black, Qt::black};
const LookColours kOffice2007{{191, 219, 255}, Qt::white, {221, 233, 248},
                              {255, 231, 162}, Qt::black, {21, 66, 139}};
const LookColours kVS2008{{233, 236, 250}, Qt::white, {240, 242, 252},
                          {51, 153, 255},  Qt::white, Qt::black};

} // namespace

// The base is a newly created Fusion style; the name and palette are only stored, and
// standardPalette returns the palette.
CVisualManagerStyle::CVisualManagerStyle(QString managerName, QPalette palette)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))),
      m_managerName(std::move(managerName)), m_palette(std::move(palette)) {}

std::unique_ptr<CVisualManagerStyle> CreateBaseVisualManager() {
    return std::make_unique<CVisualManagerStyle>(QStringLiteral("CBCGPVisualManager"),
                                                 PaletteOf(kClassic));
}

std::unique_ptr<CVisualManagerStyle> CreateVisualManager(unsigned lookId) {
    auto make = [](const char* name, const LookColours& colours) {
        return std::make_unique<CVisualManagerStyle>(QString::fromLatin1(name), PaletteOf(colours));
    };
    switch (lookId) {
    case look::kOffice2000:
        return CreateBaseVisualManager();
    case look::kOfficeXP:
        return make("CBCGPVisualManagerXP", kOfficeXP);
    case look::kOffice2003:
        return make("CBCGPVisualManager2003", kOffice2003);
    case look::kWindowsXP:
        return make("CBCGPWinXPVisualManager", kWindowsXP);
    case look::kVS2005:
        return make("CBCGPVisualManagerVS2005", kVS2005);
    case look::kOffice2007Blue:
    case look::kOffice2007Black:
    case look::kOffice2007Silver:
    case look::kOffice2007Aqua:
        // The four Office 2007 ids share one manager in the same colours.
        return std::make_unique<CPomelBCGPVisualManager2007>(PaletteOf(kOffice2007));
    case look::kVS2008:
        return make("CBCGPVisualManagerVS2008", kVS2008);
    // An id not listed, such as 0, gets a null manager.
    default:
        return nullptr;
    }
}

// The same name and colours as the Office 2007 looks, but a plain CVisualManagerStyle, so a
// dynamic_cast to CPomelBCGPVisualManager2007 fails on it.
std::unique_ptr<CVisualManagerStyle> CreatePlainVisualManager2007() {
    return std::make_unique<CVisualManagerStyle>(QStringLiteral("CBCGPVisualManager2007"),
                                                 PaletteOf(kOffice2007));
}

// Only Office 2000, Office XP and Windows XP give Standard; any other value, unknown ids included,
// gives Smart.
DockingMode DockingModeAfter(unsigned lookId) {
    switch (lookId) {
    case look::kOffice2000:
    case look::kOfficeXP:
    case look::kWindowsXP:
        return DockingMode::Standard;
    default:
        return DockingMode::Smart;
    }
}

} // namespace mendora
