#include "docsalvage/WordProbes.h"

#include "docsalvage/WordWrappers.h"

#include <array>

namespace mendora {

bool IsWordInstalled() {
    CWordApplication app;
    if (!app.CreateDispatch(kWordProgId))
        return false;
    try {
        const Variant missing = Variant::Missing();
        app.Quit(missing, missing, missing);
    } catch (...) {
        // Word could be started; whether it quits cleanly does not matter here.
    }
    app.ReleaseDispatch();
    return true;
}

bool IsWordBefore2007() {
    CWordApplication app;
    if (!app.CreateDispatch(kWordProgId))
        return true;
    QString version;
    try {
        version = app.GetVersion();
    } catch (...) {
        return true;
    }
    try {
        const Variant missing = Variant::Missing();
        app.Quit(missing, missing, missing);
    } catch (...) {
        // The version is known; a Word that does not quit is ended by the next TerminateWord.
    }
    app.ReleaseDispatch();
    static const std::array<QString, 11> kBefore2007 = {
        QStringLiteral("1.0"),  QStringLiteral("1.1"), QStringLiteral("1.1a"),
        QStringLiteral("2.0"),  QStringLiteral("6.0"), QStringLiteral("7.0"),
        QStringLiteral("8.0"),  QStringLiteral("8.5"), QStringLiteral("9.0"),
        QStringLiteral("10.0"), QStringLiteral("11.0")};
    for (const QString& old : kBefore2007) {
        if (version == old)
            return true;
    }
    return false;
}

} // namespace mendora
