/*
 * Supplies office test material: it finds soffice, draws small pictures, builds a flat ODF text
 * document, runs headless conversions and reads a ZIP package's directory. PackageEntries uses
 * CentralDirectoryStart and the same end-of-central-directory record, then reads each entry's
 * local header to find where its stored bytes begin and end.
 */
#include "tests/integration/OfficeDocxFixture.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace mendora::test {

namespace {

// Reads an unsigned little-endian field of width bytes. It starts at the highest byte, so bytes 34
// 12 with width 2 give 0x1234. Callers keep at + width inside bytes.
std::uint32_t le(const QByteArray& bytes, qsizetype at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

QString OfficeProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QByteArray PictureBytes(const char* format, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour.lighter(100 + (x * 7 + y * 13) % 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray FlatTextDocument(const QStringList& paragraphs, const QList<QByteArray>& pictures) {
    QByteArray body;
    for (const QString& paragraph : paragraphs)
        body += "<text:p>" + paragraph.toHtmlEscaped().toUtf8() + "</text:p>";
    // Pictures come after all paragraphs. Each sits in its own paragraph, in a frame named p0, p1
    // and so on.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        body += "<text:p><draw:frame draw:name=\"p" + QByteArray::number(i) +
                "\" text:anchor-type=\"as-char\" svg:width=\"2cm\" svg:height=\"1.5cm\">"
                "<draw:image><office:binary-data>" +
                pictures[i].toBase64() + "</office:binary-data></draw:image></draw:frame></text:p>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:body><office:text>" +
           body + "</office:text></office:body></office:document>";
}

bool ConvertWithOffice(const QString& profile, const QString& format, const QStringList& inputs,
                       const QString& outdir) {
    const QString office = OfficeProgram();
    if (office.isEmpty())
        return false;
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    // UserInstallation points the office at the given profile directory rather than the default
    // one.
    convert.start(office, QStringList{QStringLiteral("-env:UserInstallation=file://") + profile,
                                      QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      format, QStringLiteral("--outdir"), outdir} +
                              inputs);
    // Waits up to five minutes. On timeout the process is killed and reaped, and the call returns
    // false.
    if (!convert.waitForFinished(300000)) {
        convert.kill();
        convert.waitForFinished();
        return false;
    }
    // Success means only a normal exit; callers check the exit code and output files.
    return convert.exitStatus() == QProcess::NormalExit;
}

qsizetype CentralDirectoryStart(const QByteArray& zip) {
    // The last end-record signature is taken as the record. It needs 22 bytes, and its offset 16
    // holds the directory start.
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > zip.size())
        return -1;
    return le(zip, end + 16, 4);
}

QList<PackageEntry> PackageEntries(const QByteArray& zip) {
    QList<PackageEntry> entries;
    const qsizetype end = zip.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    qsizetype at = CentralDirectoryStart(zip);
    if (at < 0)
        return entries;
    const int count = static_cast<int>(le(zip, end + 10, 2));
    // The count is the end record's total entry count. The loop also stops before a 46-byte
    // central header would reach the end record.
    for (int i = 0; i < count && at + 46 <= end; ++i) {
        PackageEntry entry;
        const qsizetype nameLength = le(zip, at + 28, 2);
        entry.name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        entry.headerOffset = le(zip, at + 42, 4);
        if (entry.headerOffset + 30 > zip.size())
            break;
        // Data follows the 30-byte local header plus that header's own name and extra lengths. For
        // example, name 9 and extra 0 give header offset + 39.
        entry.dataOffset = entry.headerOffset + 30 + le(zip, entry.headerOffset + 26, 2) +
                           le(zip, entry.headerOffset + 28, 2);
        entry.dataEnd = entry.dataOffset + le(zip, at + 20, 4);
        entries.append(entry);
        // The next central header follows this one's name, extra field and comment.
        at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    }
    return entries;
}

} // namespace mendora::test
