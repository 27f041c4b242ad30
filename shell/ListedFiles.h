#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace mendora {

// The files of the input list, told apart by what they are rather than by their paths' text:
// every path of one file (through a symbolic link, a hard link, "." and ".." steps or doubled
// separators) is that one file, which a batch would otherwise repair twice. A path that names
// nothing is told by its absolute text without "." and ".." steps, in its own letter case.
class ListedFiles {
public:
    explicit ListedFiles(const QStringList& paths);

    bool contains(const QString& path) const { return m_files.contains(FileKey(path)); }
    void append(const QString& path) { m_files.insert(FileKey(path)); }

    // What a path is compared by: its file's device and inode where it names one, else its
    // clean absolute text.
    static QString FileKey(const QString& path);

private:
    QSet<QString> m_files;
};

} // namespace mendora
