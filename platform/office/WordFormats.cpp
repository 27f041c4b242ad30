/*
 * Turns the office's filter names into decisions about a Word document: whether a filter belongs
 * to the Word family, which filter a save should use, whether it writes a compound file, how 8-bit
 * text is encoded, and in which order to try filters when rebuilding a file. Each function stands
 * alone and compares names exactly, by list membership, prefix or equality. Only
 * RepairFilterCandidates reads the file system.
 */
#include "platform/office/WordFormats.h"

#include "platform/CompoundFileLayout.h"

#include <QFile>

namespace mendora::platform::office {

namespace {

const QString kDocx = QStringLiteral("MS Word 2007 XML");
const QString kDoc = QStringLiteral("MS Word 97");

} // namespace

bool IsWordFamilyFilter(const QString& filterName) {
    static const QStringList family = {
        QStringLiteral("MS Word 97"),
        QStringLiteral("MS Word 97 Vorlage"),
        QStringLiteral("MS Word 95"),
        QStringLiteral("MS Word 95 Vorlage"),
        QStringLiteral("MS WinWord 6.0"),
        QStringLiteral("MS Word 2007 XML"),
        QStringLiteral("MS Word 2007 XML Template"),
        QStringLiteral("MS Word 2007 XML VBA"),
        QStringLiteral("Office Open XML Text"),
        QStringLiteral("Office Open XML Text Template"),
        QStringLiteral("MS Word 2003 XML"),
        QStringLiteral("Rich Text Format"),
    };
    return family.contains(filterName);
}

bool IsWordCompoundFilter(const QString& filterName) {
    return filterName == kDoc || filterName == QStringLiteral("MS Word 97 Vorlage");
}

QString SaveFilterFor(const QString& loadedFilterName) {
    static const QStringList exportable = {
        QStringLiteral("MS Word 97"),           QStringLiteral("MS Word 97 Vorlage"),
        QStringLiteral("MS Word 2007 XML"),     QStringLiteral("MS Word 2007 XML Template"),
        QStringLiteral("Office Open XML Text"), QStringLiteral("Office Open XML Text Template"),
        QStringLiteral("MS Word 2003 XML"),     QStringLiteral("Rich Text Format"),
        QStringLiteral("MS Word 2007 XML VBA"),
    };
    // Names are compared case-sensitively. An empty name, as for a new document, passes neither
    // test and gets kDocx. For example, "MS Word 95 Vorlage" is not exportable but starts with "MS
    // Word 95", so it is saved with kDoc.
    if (exportable.contains(loadedFilterName))
        return loadedFilterName;
    // Formats the office reads but cannot write go to the nearest one it can.
    if (loadedFilterName.startsWith(QStringLiteral("MS Word 95")) ||
        loadedFilterName.startsWith(QStringLiteral("MS WinWord")))
        return kDoc;
    return kDocx;
}

EightBitText EightBitTextOf(const QString& filterName) {
    // This is a prefix test, so "MS Word 97 Vorlage" also counts as Windows-1252, while "MS Word
    // 95" and "MS WinWord 6.0" do not start with kDoc.
    return filterName.startsWith(kDoc) ? EightBitText::Windows1252 : EightBitText::UnknownCodePage;
}

QStringList RepairFilterCandidates(const QString& path) {
    QByteArray head;
    QFile file(path);
    // A file that cannot be opened or is shorter than two bytes leaves head too short to match, so
    // the file name decides.
    if (file.open(QIODevice::ReadOnly))
        head = file.read(8);
    // "PK" opens a zip archive, which is the container of an Office Open XML package.
    if (head.startsWith("PK"))
        return {kDocx, kDoc};
    if (head.startsWith(QByteArray::fromRawData(cfb::kSignature, cfb::kSignatureSize)))
        return {kDoc, kDocx};
    // Extensions are compared in lower case, so ".DOCX" counts. Any other name, including ".doc"
    // and ".rtf", gets kDoc first.
    const QString lower = path.toLower();
    for (const char* ext : {".docx", ".docm", ".dotx", ".dotm"}) {
        if (lower.endsWith(QLatin1String(ext)))
            return {kDocx, kDoc};
    }
    return {kDoc, kDocx};
}

} // namespace mendora::platform::office
