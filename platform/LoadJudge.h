#pragma once

#include <QString>
#include <QStringView>

namespace mendora::platform {

// What the text that a load gave says about the bytes it was read from.
enum class LoadedText {
    FilesOwn,       // its words lie in the file's bytes
    CannotTell,     // too few words that the file would hold as they are, or no compound file
    WrongStride,    // characters read two bytes at a time where one was meant, or the reverse
    WordsNotInFile, // most of its words lie nowhere in the file's bytes
};

// How a file writes its 8-bit text: Word 97 and later in Windows-1252, older Word in the code
// page of the machine that wrote it, which the file does not say.
enum class EightBitText { Windows1252, UnknownCodePage };

// Judges the beginning of a loaded document's text against the file it was loaded from. A
// compound file keeps its text as it is, in 8 bits or in UTF-16: a load that read the file
// rightly gives words that lie in its bytes, while one that read the wrong sectors gives the
// structures of the file as text, letters with a filler between them, or words that it holds
// nowhere. A word here is a run of the letters and digits that the 8-bit text surely writes
// alike (those of Windows-1252, or ASCII alone for an unknown code page); any other character
// ends one. A text with fewer than two such words of three characters or more, or a file that
// is no compound file (a package, RTF, XML: its text need not lie in its bytes as it is),
// cannot be told and counts as the file's own.
LoadedText JudgeLoadedText(QStringView text, const QString& filePath, EightBitText eightBit);

inline bool ReadFromWrongBytes(LoadedText verdict) {
    return verdict == LoadedText::WrongStride || verdict == LoadedText::WordsNotInFile;
}

// True when the text reads as text taken with the wrong stride: one filler character between
// the letters of every line ("T1h1e1 1q1u1i1c1k1"), or pairs of letters read as one character
// each. Letters spaced out with blanks are no such text.
bool ShowsWrongStride(QStringView text);

} // namespace mendora::platform
