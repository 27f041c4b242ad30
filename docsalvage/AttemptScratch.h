#pragma once

#include <QSet>
#include <QString>

namespace mendora {

// Removes, when it ends, every file that appeared in a folder during its life and keeps those that
// were there before. One rebuild attempt leaves its chain files and rebuilt document behind; with
// this around the attempt they are gone before the next one starts, so the folder never holds
// more than one attempt's scratch. An empty folder path does nothing.
class AttemptScratch {
public:
    explicit AttemptScratch(QString folder);
    ~AttemptScratch();
    AttemptScratch(const AttemptScratch&) = delete;
    AttemptScratch& operator=(const AttemptScratch&) = delete;

private:
    QSet<QString> files() const;

    QString m_folder;
    QSet<QString> m_before;
};

} // namespace mendora
