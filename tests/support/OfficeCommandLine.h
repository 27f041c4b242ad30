#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// Driving the installed office suite from its command line: the integration tests and the
// benchmarks let it write their inputs and read their outputs this way.
namespace mendora::test {

// The office suite's program, or "" when it is not installed.
QString OfficeProgram();

// Whether a seeded profile also turns off the office's document locking, as the office
// component's own profiles do.
enum class DocumentLocking { Kept, Off };

// Makes folder a user profile that already knows the installed version, so a start skips the
// first-start checks.
void SeedProfile(const QString& folder, DocumentLocking locking = DocumentLocking::Kept);

// Converts the inputs into outdir ("doc", "docx", "txt:Text (encoded):UTF8") with one headless
// office whose user profile lives in profile; false when the suite cannot run, does not finish
// within timeoutMs (it is then ended) or crashes. What it printed goes to output when given.
bool ConvertWithOffice(const QString& profile, const QString& format, const QStringList& inputs,
                       const QString& outdir, int timeoutMs = 300000, QByteArray* output = nullptr);

// The image encoded in the format ("PNG", "JPEG", "BMP").
QByteArray ImageBytes(const QImage& image, const char* format);
// A picture in the format ("PNG", "JPEG") with a pattern that does not compress to nothing.
QByteArray PictureBytes(const char* format, int width, int height, QColor colour);
// A picture in the format filled with a diagonal gradient between the colours.
QByteArray GradientPicture(QSize size, const char* format, QColor from, QColor to);

// A paragraph holding only the picture, anchored as a character, shown at the size given in
// OpenDocument lengths ("2cm", "90pt"); named when name is not empty.
QByteArray PictureParagraph(const QByteArray& picture, const QString& width, const QString& height,
                            const QString& name = QString());

// A flat OpenDocument text (.fodt) around the body's paragraphs, with the styles when given and
// the page's header and footer (a <style:header> and a <style:footer>) when given.
QByteArray FlatText(const QByteArray& body, const QByteArray& styles = QByteArray(),
                    const QByteArray& headerAndFooter = QByteArray());

// A flat OpenDocument text: the paragraphs, then every picture anchored as a character in a
// paragraph of its own.
QByteArray FlatTextDocument(const QStringList& paragraphs, const QList<QByteArray>& pictures);

} // namespace mendora::test
