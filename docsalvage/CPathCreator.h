#pragma once

#include <QString>

namespace mendora {

// Carries CreatePath; callers make one on the stack, call it and let it go.
class CPathCreator {
public:
    virtual ~CPathCreator() = default;

    // Creates every level of the folder path; existing levels and refused creations are passed
    // over. False, touching nothing, when the path holds no separator.
    bool CreatePath(const QString& path);
};

} // namespace mendora
