#include "shell/CAboutBoxDlg.h"

#include "resources/FramePictures.h"
#include "shell/DesktopOpen.h"
#include "shell/DialogUnits.h"
#include "shell/MakerAddresses.h"
#include "shell/ShellLog.h"

#include <QApplication>
#include <QLabel>
#include <QUrl>

namespace mendora {

namespace {

// Where the side borders and the bottom picture start (dialog units).
constexpr int kBordersTopUnits = 42;
constexpr int kBottomPictureTopUnits = 177;

// A framing picture at its place in units, scaled as the units are, and grown where needed to
// reach the point given in pixels (the box's edge, or where the next picture starts): pictures
// that meet in the template can fall a pixel short of each other once scaled, and the template
// leaves the bottom picture a unit short of the box's edge, which no rounding makes up.
QLabel* NewPicture(QWidget* parent, const DialogUnits& du, int left, int top, int pictureId,
                   const QPoint& reach = {}) {
    auto* label = new QLabel(parent);
    const QImage drawn = resources::LoadFramePicture(pictureId);
    const QPoint at(du.x(left), du.y(top));
    const QSize scaled = du.picture(drawn.size());
    const QSize shown(qMax(scaled.width(), reach.x() - at.x()),
                      qMax(scaled.height(), reach.y() - at.y()));
    label->setPixmap(
        QPixmap::fromImage(drawn.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    label->setGeometry(QRect(at, shown));
    return label;
}

AboutLinkButton* NewLink(QWidget* parent, const DialogUnits& du, int id, const QRect& at,
                         const QString& caption) {
    auto* link = new AboutLinkButton(parent);
    link->setObjectName(QString::number(id));
    link->setText(caption);
    link->setGeometry(du.rect(at.x(), at.y(), at.width(), at.height()));
    return link;
}

} // namespace

AboutLinkButton::AboutLinkButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
    setStyleSheet(QStringLiteral("QPushButton { color: #0000ee; border: none; }"));
    connect(this, &QPushButton::clicked, this, [this] { open(); });
}

void AboutLinkButton::open() {
    if (!OpenWithDesktop(QUrl(address())))
        qCWarning(lcShell) << "link not opened:" << address();
    update();
}

CAboutBoxDlg::CAboutBoxDlg(QWidget* parent, const QFont& dialogFont) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Mendora for Word"));
    // Caption, system menu and a modal frame: no minimising, maximising or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(dialogFont);
    const DialogUnits du(font());
    setFixedSize(du.size(236, 207));

    // In the template's order, so later controls lie above the framing pictures.
    auto* icon = new QLabel(this);
    icon->setPixmap(resources::ApplicationIcon().pixmap(du.x(20), du.y(20)));
    icon->setGeometry(du.rect(106, 49, 20, 20));
    auto* version = new QLabel(QStringLiteral("Mendora for Word  Version 11.01.01"), this);
    version->setObjectName(QStringLiteral("Version"));
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    version->setWordWrap(true);
    version->setGeometry(du.rect(36, 81, 162, 18));
    const QString webCaption = QUrl(WebSiteAddress()).host();
    m_webLink = NewLink(this, du, kWebLinkId, {62, 121, 108, 14}, webCaption);
    // The framing: the title meets the borders, which meet the bottom picture, and the right
    // border and the bottom picture close the box.
    const int bordersTop = du.y(kBordersTopUnits);
    const int bottomTop = du.y(kBottomPictureTopUnits);
    NewPicture(this, du, 0, 0, resources::picture::kAboutTitle, {width(), bordersTop});
    m_salesLink = NewLink(this, du, kSalesLinkId, {60, 141, 112, 14}, SalesMailAddress());
    m_contactLink = NewLink(this, du, kContactLinkId, {57, 192, 118, 14}, ContactMailAddress());
    m_contactLink->hide();
    NewPicture(this, du, 0, kBordersTopUnits, resources::picture::kAboutLeft, {0, bottomTop});
    NewPicture(this, du, 214, kBordersTopUnits, resources::picture::kAboutRight,
               {width(), bottomTop});
    NewPicture(this, du, 0, kBottomPictureTopUnits, resources::picture::kAboutBottom,
               {width(), height()});
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(du.rect(91, 186, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    m_supportLink = NewLink(this, du, kSupportLinkId, {58, 161, 118, 14}, SupportMailAddress());
    OnInitDialog();
}

void CAboutBoxDlg::OnInitDialog() {
    // The box follows the application look through the application's style and palette.
    m_webLink->setTarget(WebSiteAddress());
    const QString mailto = QStringLiteral("mailto:");
    for (AboutLinkButton* link : {m_contactLink, m_salesLink, m_supportLink}) {
        link->setTarget(link->text());
        link->setPrefix(mailto);
    }
}

} // namespace mendora
