#include "shell/CSysImageList.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QStyle>

#include <map>

namespace mendora {

namespace {

struct ImageList {
    QList<QIcon> icons;
    std::map<QString, int> indexByType; // MIME type name -> index in icons
};

ImageList& List(bool small) {
    static ImageList smallIcons;
    static ImageList largeIcons;
    return small ? smallIcons : largeIcons;
}

// The theme's icon for the type, else the theme's generic one, else the style's plain file icon.
QIcon TypeIcon(const QMimeType& type) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

} // namespace

const QList<QIcon>& CSysImageList::GetSystemImageList(bool small) const {
    return List(small).icons;
}

int CSysImageList::GetIconIndex(const QString& path, bool small) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    ImageList& list = List(small);
    const auto known = list.indexByType.find(type.name());
    if (known != list.indexByType.end())
        return known->second;
    // Kept as a pixmap of the list's size, as an image list holds it.
    const int size = small ? kSmallIconSize : kLargeIconSize;
    list.icons.append(QIcon(TypeIcon(type).pixmap(size, size)));
    const int index = static_cast<int>(list.icons.size()) - 1;
    list.indexByType.emplace(type.name(), index);
    return index;
}

} // namespace mendora
