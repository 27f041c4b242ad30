#pragma once

#include <QIcon>
#include <QList>
#include <QString>

namespace mendora {

// Asks for file-type icons by file name alone: the file is never opened or even looked at, so a
// missing, locked or damaged input gets the icon of its type like any other. The icons live in
// program-wide lists (one of small, one of large icons) that grow as new types are met and are
// never emptied, so an index stays valid; callers only borrow them. Construct one where an icon is
// needed. UI thread only.
class CSysImageList {
public:
    static constexpr int kSmallIconSize = 16;
    static constexpr int kLargeIconSize = 32;

    virtual ~CSysImageList() = default;

    // The program-wide list of small (16 x 16) or large (32 x 32) file-type icons.
    const QList<QIcon>& GetSystemImageList(bool small) const;
    // The index in that list of the icon for the path's file type.
    int GetIconIndex(const QString& path, bool small);
};

} // namespace mendora
