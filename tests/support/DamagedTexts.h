#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>
#include <string>
#include <vector>

namespace mendora::test {

// Text files as the salvage routes write them, to read back through InsertFile: UTF-8 texts in
// four scripts with one, a few and many bytes overwritten by bytes that UTF-8 never uses (so
// no damage can pass for a character), and an intact Windows-1252 text with CR LF line ends.
struct DamagedText {
    std::string name;
    QByteArray bytes; // the file
    // What a reading must give: the text with each run of damaged characters as one U+FFFD,
    // every other character exact. Compare CollapseReplacements(reading) with it.
    QString expected;
};

std::vector<DamagedText> DamagedTexts();

inline void PrintTo(const DamagedText& text, std::ostream* out) {
    *out << text.name;
}

// Each run of U+FFFD as one: a damaged character may take more than one.
QString CollapseReplacements(const QString& text);

} // namespace mendora::test
