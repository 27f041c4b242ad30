/*
 * Runs the installed office suite headless from its command line and builds the inputs it
 * converts. SeedProfile writes a registrymodifications.xcu into a profile folder, and
 * ConvertWithOffice then starts the suite with that folder as its user installation. The image
 * helpers encode QImages into byte arrays. PictureParagraph wraps such bytes as base64 in an
 * OpenDocument frame, and FlatText and FlatTextDocument wrap paragraphs into a complete flat .fodt
 * document that the suite can convert.
 */
#include "tests/support/OfficeCommandLine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace mendora::test {

namespace {

// The installed version, as the suite's bootstrap settings name it ("7.4").
QString InstalledVersion() {
    // When the bootstrap file can't be opened the version is empty, and SeedProfile then seeds an
    // empty last version.
    QFile bootstrap(QStringLiteral("/usr/lib/libreoffice/program/bootstraprc"));
    if (!bootstrap.open(QIODevice::ReadOnly))
        return QString();
    // The lazy .*? stops at the first digits, so "ProductKey=Suite 7.4.2" captures "7.4"; no match
    // gives an empty string.
    return QRegularExpression(QStringLiteral("ProductKey=.*?(\\d+\\.\\d+)"))
        .match(QString::fromUtf8(bootstrap.readAll()))
        .captured(1);
}

// One registry item; oor:op="fuse" merges the property into the existing configuration. The value
// goes in as given, so it must already be valid XML text.
QByteArray Setting(const char* path, const char* name, const QByteArray& value) {
    return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
}

} // namespace

// findExecutable searches PATH and gives an empty string when soffice is not found.
QString OfficeProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// Recording the installed version as the last set-up one lets a start skip the first-start checks.
void SeedProfile(const QString& folder, DocumentLocking locking) {
    QByteArray items =
        Setting("/org.openoffice.Setup/Product", "ooSetupLastVersion", InstalledVersion().toUtf8());
    // All three switches go off together: the general lock, the suite's own lock file and system
    // file locking.
    if (locking == DocumentLocking::Off) {
        items += Setting("/org.openoffice.Office.Common/Misc", "UseLocking", "false");
        items += Setting("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false");
        items +=
            Setting("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false");
    }
    // The settings file lives in the profile's user subfolder, which is created first together
    // with any missing parents.
    QDir().mkpath(folder + QStringLiteral("/user"));
    QFile settings(folder + QStringLiteral("/user/registrymodifications.xcu"));
    // An unwritable file leaves the profile unseeded without reporting it; Truncate drops any
    // earlier settings.
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n" +
                   items + "</oor:items>\n");
}

bool ConvertWithOffice(const QString& profile, const QString& format, const QStringList& inputs,
                       const QString& outdir, int timeoutMs, QByteArray* output) {
    const QString office = OfficeProgram();
    if (office.isEmpty())
        return false;
    QProcess convert;
    // Merging stderr into stdout lets output hold everything the suite printed as one stream.
    convert.setProcessChannelMode(QProcess::MergedChannels);
    // UserInstallation takes a URL, so the profile path becomes a file URL; the inputs come after
    // every option.
    convert.start(office, QStringList{QStringLiteral("-env:UserInstallation=") +
                                          QUrl::fromLocalFile(profile).toString(),
                                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                      QStringLiteral("--convert-to"), format,
                                      QStringLiteral("--outdir"), outdir} +
                              inputs);
    // A process that fails to start also makes this false, and the function then returns false.
    const bool finished = convert.waitForFinished(timeoutMs);
    // On timeout the process is killed and then waited for, so it has ended before the QProcess is
    // destroyed.
    if (!finished) {
        convert.kill();
        convert.waitForFinished();
    }
    // Read only after the process has ended, so the buffer holds all it printed.
    if (output)
        *output = convert.readAll();
    // NormalExit holds for any exit code, so false means no program, a failed start, a timeout or
    // a crash.
    return finished && convert.exitStatus() == QProcess::NormalExit;
}

// The buffer writes into bytes, so after save they hold the whole encoded file.
QByteArray ImageBytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray PictureBytes(const char* format, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    // Each pixel is the colour lightened by a factor of 100 to 159 that depends on its position:
    // at x=1, y=2 the factor is 100 + (7 + 26) % 60 = 133. Neighbouring pixels therefore differ,
    // and the encoded file keeps a real size.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour.lighter(100 + (x * 7 + y * 13) % 60));
    return ImageBytes(image, format);
}

QByteArray GradientPicture(QSize size, const char* format, QColor from, QColor to) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from the top-left corner (from) to the bottom-right corner (to).
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // The painter is ended before encoding so that all painting on the image is finished.
    painter.end();
    return ImageBytes(image, format);
}

QByteArray PictureParagraph(const QByteArray& picture, const QString& width, const QString& height,
                            const QString& name) {
    // %1 carries its own trailing space, so with no name the tag reads "<draw:frame
    // text:anchor-type=..." with no double space. The name is escaped, so "a&b" becomes "a&amp;b".
    const QString named =
        name.isEmpty() ? QString() : QStringLiteral("draw:name=\"%1\" ").arg(name.toHtmlEscaped());
    // The picture is embedded inline as base64 in office:binary-data rather than referenced as a
    // file; width and height go in unescaped.
    return QStringLiteral("<text:p><draw:frame %1text:anchor-type=\"as-char\" svg:width=\"%2\" "
                          "svg:height=\"%3\"><draw:image><office:binary-data>")
               .arg(named, width, height)
               .toUtf8() +
           picture.toBase64() + "</office:binary-data></draw:image></draw:frame></text:p>";
}

QByteArray FlatText(const QByteArray& body, const QByteArray& styles,
                    const QByteArray& headerAndFooter) {
    // The header and footer go into a master page named Standard, tied to page layout pm1, which
    // declares header and footer styles; with none given, none of this is written.
    const QByteArray page =
        headerAndFooter.isEmpty()
            ? QByteArray()
            : "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
              "<style:header-style/><style:footer-style/></style:page-layout>"
              "</office:automatic-styles><office:master-styles><style:master-page "
              "style:name=\"Standard\" style:page-layout-name=\"pm1\">" +
                  headerAndFooter + "</style:master-page></office:master-styles>";
    // The parts follow the order a flat document needs: styles, automatic styles, master styles,
    // then the body. The body is inserted unescaped.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\">" +
           (styles.isEmpty() ? QByteArray() : "<office:styles>" + styles + "</office:styles>") +
           page + "<office:body><office:text>" + body +
           "</office:text></office:body></office:document>\n";
}

QByteArray FlatTextDocument(const QStringList& paragraphs, const QList<QByteArray>& pictures) {
    QByteArray body;
    // Paragraph text is escaped, so "a<b" appears as "a&lt;b".
    for (const QString& paragraph : paragraphs)
        body += "<text:p>" + paragraph.toHtmlEscaped().toUtf8() + "</text:p>";
    // Pictures follow all paragraphs, each shown at 2cm by 1.5cm and named p0, p1, ... by its
    // position.
    for (qsizetype i = 0; i < pictures.size(); ++i)
        body += PictureParagraph(pictures[i], QStringLiteral("2cm"), QStringLiteral("1.5cm"),
                                 QStringLiteral("p%1").arg(i));
    return FlatText(body);
}

} // namespace mendora::test
