#pragma once

#include <cstddef>

namespace mendora::resources {

// The fixed parts that replace a salvaged package's structural parts. Two are byte strings
// written raw (they carry their own CR LF); four are 16-bit texts meant for a text-mode file,
// whose LF becomes CR LF on disk.

extern const char kContentTypesPart[];
extern const std::size_t kContentTypesPartSize;

extern const char16_t kPackageRelationshipsPart[];
extern const char16_t kExtendedPropertiesPart[];
extern const char16_t kCorePropertiesPart[];
extern const char16_t kDocumentRelationshipsPart[];

extern const char kThemePart[];
extern const std::size_t kThemePartSize;

} // namespace mendora::resources
