/*
 * Collects the messages logged under the mendora.docsalvage category while an instance lives.
 * Construction empties the shared list, turns the category's warnings on and installs the
 * recording handler. Destruction puts the previous handler back and resets the filter rules to
 * none.
 */
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace mendora::test {

// Turns the compound-file salvage's warnings on for its lifetime and keeps them.
class SalvageLog {
public:
    SalvageLog() {
        messages().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("mendora.docsalvage.warning=true"));
        m_previous = qInstallMessageHandler(&record);
    }
    ~SalvageLog() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    SalvageLog(const SalvageLog&) = delete;
    SalvageLog& operator=(const SalvageLog&) = delete;
    static QStringList& messages() {
        static QStringList kept;
        return kept;
    }

private:
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Messages of other categories are dropped, not passed on to the previous handler.
        if (qstrcmp(context.category, "mendora.docsalvage") == 0)
            messages() << message;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace mendora::test
