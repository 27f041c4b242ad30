#pragma once

#include "tests/support/ZipFixture.h"

#include <QByteArray>
#include <QList>

#include <vector>

namespace mendora::test {

// Small packages laid out as the office writes them, for tests that damage them and compare
// the salvage with that of the intact package.

// Raw deflate data of stored blocks alone, as a compressor writes data that does not compress
// (an embedded package): the bytes stand in it as they are.
QByteArray StoredBlocks(const QByteArray& content);

// The document part of a Word document with one paragraph per text, in the markup Word writes.
QByteArray WordDocumentXml(const QList<QByteArray>& paragraphs);

// The parts of a Word document in the order Word writes them: content types, relationships, the
// document and its relationships, then the given parts (pictures, embeddings), then settings,
// styles and the document properties, which hold the title.
std::vector<ZipEntry> WordDocumentEntries(const QByteArray& documentXml,
                                          const std::vector<ZipEntry>& middle,
                                          const QByteArray& title = "Report");

// The parts of a workbook with one sheet holding the given texts, in the order the office
// writes them.
std::vector<ZipEntry> WorkbookEntries(const QList<QByteArray>& cells);

// A document without body text whose stored picture lost its local header: the header's fixed
// bytes zeroed, or one byte of its signature flipped so that the rest of it, its name among it,
// stands in the input; with the package's central directory or without it.
QByteArray PictureHeaderLost(const QByteArray& picture, bool zeroed, bool withCentralDirectory);

// The entries with their data as it stands in the package replaced by as many zeros, their
// records unchanged: every entry's data wiped, its header intact.
std::vector<ZipEntry> WithDataZeroed(std::vector<ZipEntry> entries);

} // namespace mendora::test
