#pragma once

#include <cstddef>

namespace mendora::resources {

// The empty Word 97-2003 document that the compound-file rebuild starts from: a compound file
// with the streams "WordDocument" (naming "1Table" as its table stream), "1Table" and "Data",
// and no "0Table".
const unsigned char* EmptyWordDocumentData();
std::size_t EmptyWordDocumentSize();

} // namespace mendora::resources
