#pragma once

#include <QString>
#include <QStringList>

namespace mendora {

// Deletes the folder and everything below it where the file system allows; always true.
// Links are removed, never followed.
bool RemoveFolderTree(const QString& folder);

// Appends the full path (folder, one "/", name) of every file lying directly in the folder, in the
// order the directory returns them; never clears the list.
void ListFilesInFolder(const QString& folder, QStringList& files);

// Sorts paths by their file names with runs of digits compared as numbers, so that the carved
// pictures Image0, Image1, ..., Image10 keep the order they were carved in (a directory lists them
// in an order of its own, and a plain text order puts Image10 before Image2).
void SortByFileNumber(QStringList& files);

// The text after the last separator; the whole text when there is none.
QString FileNameOfPath(const QString& path);

// The text from the last dot of the whole path on; the whole text when there is no dot.
QString ExtensionOfPath(const QString& path);

// The text file copied to the target name followed by ".txt", when Word cannot make the
// document: whole or not at all. An existing file of that name is left as it is, and a text of
// blanks alone is not copied.
void CopyTextBesideTarget(const QString& textPath, const QString& target);

// True when the 8-bit text file holds a character other than blanks (white space, control
// characters such as NUL, invisible format characters), read as the office reads it. A text of
// blanks alone is nothing salvaged; a file that cannot be read holds nothing either.
bool TextFileHoldsContent(const QString& textPath);

// A fresh GUID in registry form: braces, upper-case hex, 38 characters.
QString NewGuidString();

} // namespace mendora
