#pragma once

#include "shell/DialogUnits.h"

#include <QDialog>
#include <QPushButton>
#include <QString>

namespace mendora {

// A flat button that shows its address like a link and opens it with the desktop's handler: the
// prefix followed by the target, or by the caption when there is no target. No tab stop.
class AboutLinkButton : public QPushButton {
public:
    explicit AboutLinkButton(QWidget* parent);

    void setTarget(const QString& target) { m_target = target; }
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    QString address() const { return m_prefix + (m_target.isEmpty() ? text() : m_target); }

private:
    void open();

    QString m_target;
    QString m_prefix;
};

// The modal About box: the program's icon, name and version between framing pictures, and the
// maker's web site and mail addresses as links.
class CAboutBoxDlg : public QDialog {
public:
    // Laid out in the dialogs' font unless another is given.
    explicit CAboutBoxDlg(QWidget* parent = nullptr, const QFont& dialogFont = DialogFont());

    static constexpr int kWebLinkId = 1041;
    static constexpr int kSalesLinkId = 1043;
    static constexpr int kContactLinkId = 1044;
    static constexpr int kSupportLinkId = 1045;

    AboutLinkButton* m_supportLink = nullptr;
    AboutLinkButton* m_contactLink = nullptr;
    AboutLinkButton* m_salesLink = nullptr;
    AboutLinkButton* m_webLink = nullptr;

private:
    void OnInitDialog();
};

} // namespace mendora
