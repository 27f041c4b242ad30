#pragma once

#include <QString>

namespace mendora::platform::office {

// A fresh office user profile of one instance, in the per-user private temporary folder, seeded
// so that the start skips the first-start work and never leaves lock files beside a document.
// Removed with everything in it on destruction.
class OfficeProfile {
public:
    OfficeProfile() = default;
    ~OfficeProfile() { remove(); }
    OfficeProfile(const OfficeProfile&) = delete;
    OfficeProfile& operator=(const OfficeProfile&) = delete;

    bool create(QString* error);
    void remove();
    // The folder, without a trailing "/"; "" before create.
    const QString& path() const { return m_path; }
    // The URL for -env:UserInstallation=.
    QString url() const;

private:
    QString m_path;
};

// "7.4" for LibreOffice 7.4, read from the installation; "" when it cannot be read.
QString InstalledMajorMinorVersion();

} // namespace mendora::platform::office
