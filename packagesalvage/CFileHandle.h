#pragma once

#include "platform/ExclusiveFile.h"

namespace mendora {

// Holds the input file of the package engine, opened without sharing; closes it on destruction.
class CFileHandle {
public:
    CFileHandle() = default;
    virtual ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    platform::ExclusiveFile m_handle;
};

} // namespace mendora
