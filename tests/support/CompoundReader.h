#pragma once

#include <QByteArray>
#include <QString>

#include <map>

namespace mendora::test {

// What libgsf's own reader finds in a compound file, to check files that our code wrote.
struct CompoundContent {
    bool valid = false;
    QByteArray rootClassId;                // 16 bytes
    std::map<QString, QByteArray> streams; // streams of the root storage by name
    int storages = 0;                      // storages directly under the root
};

CompoundContent ReadCompound(const QString& path);

} // namespace mendora::test
