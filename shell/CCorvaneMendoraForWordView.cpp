#include "shell/CCorvaneMendoraForWordView.h"

#include "shell/CWordRepairApp.h"

#include <QResizeEvent>

namespace mendora {

CCorvaneMendoraForWordView::CCorvaneMendoraForWordView(QWidget* parent) : QWidget(parent) {
    // The form covers every pixel, so the view neither erases nor paints a background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_form = std::make_unique<CRepairFormDlg>();
    m_form->setParent(this);
    m_form->setGeometry(rect());
    m_form->show();
    if (CWordRepairApp* app = CWordRepairApp::instance())
        app->m_mainView = this;
}

CCorvaneMendoraForWordView::~CCorvaneMendoraForWordView() {
    // The application must not keep a pointer to a view that is gone.
    if (CWordRepairApp* app = CWordRepairApp::instance(); app && app->m_mainView == this)
        app->m_mainView = nullptr;
    m_form.reset();
}

void CCorvaneMendoraForWordView::paintEvent(QPaintEvent*) {}

void CCorvaneMendoraForWordView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_form)
        m_form->setGeometry(0, 0, event->size().width(), event->size().height());
}

} // namespace mendora
