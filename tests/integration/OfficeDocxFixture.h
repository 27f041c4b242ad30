#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace mendora::test {

// The office suite's program, or "" when it is not installed.
QString OfficeProgram();

// A picture in the format ("PNG", "JPEG") with a pattern that does not compress to nothing.
QByteArray PictureBytes(const char* format, int width, int height, QColor colour);

// A flat OpenDocument text: the paragraphs, then every picture anchored as a character in a
// paragraph of its own.
QByteArray FlatTextDocument(const QStringList& paragraphs, const QList<QByteArray>& pictures);

// Converts the inputs with the office suite into outdir ("docx", "txt:Text (encoded):UTF8"),
// its user profile kept in profile; false when the suite cannot run or does not finish.
bool ConvertWithOffice(const QString& profile, const QString& format, const QStringList& inputs,
                       const QString& outdir);

// Where the entry begins and its data ends, from an intact package's central directory.
struct PackageEntry {
    QString name;
    qsizetype headerOffset = 0;
    qsizetype dataOffset = 0;
    qsizetype dataEnd = 0;
};
QList<PackageEntry> PackageEntries(const QByteArray& zip);
// Where an intact package's central directory begins, as its end record says; -1 without one.
qsizetype CentralDirectoryStart(const QByteArray& zip);

} // namespace mendora::test
