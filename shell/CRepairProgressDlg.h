#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace mendora {

// The modal "Repair Progress" dialog that runs one batch on its worker thread. The Repair command
// fills m_inputPaths and m_outputRoot, then runs it with exec().
class CRepairProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRepairProgressDlg(QWidget* parent = nullptr);
    ~CRepairProgressDlg() override;

    QStringList m_inputPaths;
    QString m_outputRoot;
};

} // namespace mendora
