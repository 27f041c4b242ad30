#pragma once

#include <QString>

#include <cstdint>

namespace mendora {

namespace platform {
class TextModeFile;
}

// Text is taken from 512-byte pieces of the input, each on its own.
inline constexpr int kSubBlockSize = 512;
// A sub-block copy followed by two zero bytes, so that every reading ends inside it.
inline constexpr int kWorkBufferSize = kSubBlockSize + 2;

// Writes the pieces of the sub-blocks of the buffer, in order, to the text file. The last
// length % 512 bytes, the end of a cut file, are a sub-block of their own followed by zeros; when
// they are all equal they are fill and give nothing, as a whole sub-block of equal bytes does.
// ']', backspaces and "~varno^@204~" are taken out of each piece.
void ExtractChunkText(const unsigned char* buffer, std::uint32_t length, int mode,
                      platform::TextModeFile& file);

// The piece of text of one 512-byte sub-block. Mode 0 takes text only from sub-blocks that look
// like text; mode 1 also pulls printable runs out of the others.
QString ExtractBlockText(const unsigned char* subBlock, int mode);

// The 8-bit reading of the sub-block's bytes in 1..175, packed together and cleaned.
QString FilterNarrowText(const unsigned char* subBlock);

// Turns control and high bytes of the work buffer's first 512 bytes into blanks, tabs and line
// feeds; leaves a uniform buffer alone.
void CleanControlBytes(unsigned char* workBuffer);

// Replaces the work buffer's first 512 bytes with the printable runs chosen from them, each
// preceded by a blank, zero-padded.
void ExtractPrintableRuns(unsigned char* workBuffer);

// True when all 512 bytes equal the first.
bool IsUniformBlock(const unsigned char* block);

} // namespace mendora
