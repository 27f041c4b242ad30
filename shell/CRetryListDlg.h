#pragma once

#include <QDialog>
#include <QStringList>

class QTreeWidget;

namespace mendora {

// Lists the package inputs of a batch, the last one on top, for the user to try again where a
// 2007 or later office is installed.
class CRetryListDlg : public QDialog {
    Q_OBJECT
public:
    CRetryListDlg(QWidget* parent, const QStringList* packageInputs);
    ~CRetryListDlg() override;

    QTreeWidget* m_retryList = nullptr;
    const QStringList* m_packageInputs = nullptr;

private:
    void OnInitDialog();
};

} // namespace mendora
