#pragma once

#include "shell/CRepairFormDlg.h"

#include <QWidget>

#include <memory>

namespace mendora {

// The main window's client area. It never paints: the main form it hosts always covers it.
class CCorvaneMendoraForWordView : public QWidget {
    Q_OBJECT
public:
    // Creates and shows the form, and makes itself the application's main view.
    explicit CCorvaneMendoraForWordView(QWidget* parent = nullptr);
    ~CCorvaneMendoraForWordView() override;

    std::unique_ptr<CRepairFormDlg> m_form;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace mendora
