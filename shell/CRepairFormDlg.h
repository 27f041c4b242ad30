#pragma once

#include "platform/CAxImage.h"

#include <QWidget>

namespace mendora {

// The main form: the input list, the Repair File(s) button, the step texts and the hidden image
// converter. The view fills its client area with it; the frame's commands reach its handlers.
class CRepairFormDlg : public QWidget {
    Q_OBJECT
public:
    explicit CRepairFormDlg(QWidget* parent = nullptr);
    ~CRepairFormDlg() override;

    void OnAddFiles();
    void OnRemoveSelected();
    void OnRemoveAll();
    void OnRepairFiles();

    // Converts the pictures that the compound-file route carves; handed to the frame by the
    // Repair command.
    platform::CAxImage m_imageControl;
};

} // namespace mendora
