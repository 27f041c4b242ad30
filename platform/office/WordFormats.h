#pragma once

#include "platform/LoadJudge.h"

#include <QString>
#include <QStringList>

namespace mendora::platform::office {

// True for the office import filters of formats that Word itself reads: Word 6 to 2003, Office
// Open XML documents and templates, Word 2003 XML and RTF.
bool IsWordFamilyFilter(const QString& filterName);

// The export filter that keeps a document in the Word format it was loaded with; for a new
// document (no filter) Word 2007's default, Office Open XML.
QString SaveFilterFor(const QString& loadedFilterName);

// True for the filters that write a Word 97-2003 document (a compound file).
bool IsWordCompoundFilter(const QString& filterName);

// The filters to name when the office is to rebuild the file at path, most likely first, judged
// by the file's first bytes and then by its name.
QStringList RepairFilterCandidates(const QString& path);

// How the files that the filter reads write their 8-bit text: Word 97 and later in
// Windows-1252; older Word in a code page that the file does not say.
EightBitText EightBitTextOf(const QString& filterName);

} // namespace mendora::platform::office
