/*
 * Closes the exclusively opened input file whenever a CFileHandle is destroyed.
 */
#include "packagesalvage/CFileHandle.h"

namespace mendora {

CFileHandle::~CFileHandle() {
    m_handle.close();
}

} // namespace mendora
