/*
 * Tests CAboutBoxDlg: its title and version text, the four large framing pictures and their sizes
 * and placement under several fonts, its links, the keys that close it, and that the application
 * shows it modal; a last test checks the sizes and colours of the frame pictures loaded from the
 * resources. The AboutBox fixture installs a desktop-open handler that records each URL and
 * reports success, so link clicks open nothing, and restores the earlier handler after each test.
 */
#include "resources/FramePictures.h"
#include "shell/CAboutBoxDlg.h"
#include "shell/CWordRepairApp.h"
#include "shell/DesktopOpen.h"
#include "shell/DialogUnits.h"
#include "shell/MakerAddresses.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace mendora {
namespace {

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler returned here is the one being replaced; TearDown puts it back so later
        // tests get it again.
        m_previous = SetDesktopOpenHandler([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void TearDown() override { SetDesktopOpenHandler(m_previous); }

    QList<QUrl> m_opened;
    DesktopOpenHandler m_previous;
};

// The four framing pictures, in the template's order: title, left, right and bottom border.
QList<QRect> FramingPictures(const CAboutBoxDlg& about) {
    // Only labels whose pixmap is wider or taller than 100 pixels count, which leaves out small
    // ones; a label with no pixmap has size 0 and is skipped.
    QList<QRect> pictures;
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (label->pixmap().width() > 100 || label->pixmap().height() > 100)
            pictures.append(label->geometry());
    return pictures;
}

TEST_F(AboutBox, ShowsNameVersionAndTheFramingPictures) {
    CAboutBoxDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Mendora for Word"));
    const auto* version = about.findChild<QLabel*>(QStringLiteral("Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Mendora for Word  Version 11.01.01"));
    const QList<QRect> pictures = FramingPictures(about);
    ASSERT_EQ(pictures.size(), 4);
    // Each shows at the scale of the units, grown at most to the edge it closes.
    const DialogUnits du(about.font());
    const QList<QSize> drawn{{358, 68}, {37, 266}, {36, 267}, {359, 47}};
    for (int i = 0; i < drawn.size(); ++i) {
        const QSize scaled = du.picture(drawn[i]);
        EXPECT_GE(pictures[i].width(), scaled.width()) << i;
        EXPECT_GE(pictures[i].height(), scaled.height()) << i;
        EXPECT_LE(pictures[i].width(), qMax(scaled.width(), about.width() - pictures[i].x()));
        EXPECT_LE(pictures[i].height(), qMax(scaled.height(), about.height() - pictures[i].y()));
    }
    // The left border must keep exactly its scaled size, with no growth at all.
    EXPECT_EQ(pictures[1].size(), du.picture(drawn[1]));
}

struct BoxFont {
    const char* name;
    QFont font;
};

QFont FontOf(const char* family, int pointSize) {
    return QFont(QString::fromLatin1(family), pointSize);
}

class AboutBoxFont : public AboutBox, public ::testing::WithParamInterface<BoxFont> {};

// Whatever the font's units, the title and the right and bottom borders close the box on the
// right, the bottom border closes it at the bottom, and the side borders meet the title and the
// bottom border: on the screen, the box's last column and last row are picture, not background.
TEST_P(AboutBoxFont, FramingPicturesCloseTheBox) {
    // Builds the dialog with the case's font, which changes the dialog units and with them every
    // size.
    CAboutBoxDlg about(nullptr, GetParam().font);
    const QList<QRect> pictures = FramingPictures(about);
    ASSERT_EQ(pictures.size(), 4);
    // QRect::right() and bottom() give the last pixel inside the rectangle, so a picture closes
    // the box when it reaches width - 1 or height - 1.
    const int boxRight = about.width() - 1;
    const int boxBottom = about.height() - 1;
    EXPECT_GE(pictures[0].right(), boxRight);
    EXPECT_GE(pictures[2].right(), boxRight);
    EXPECT_GE(pictures[3].right(), boxRight);
    EXPECT_GE(pictures[3].bottom(), boxBottom);
    // The + 1 lets a side border start on the row just below the title or end on the row just
    // above the bottom border, but allows no empty row between them.
    for (const QRect& border : {pictures[1], pictures[2]}) {
        EXPECT_LE(border.top(), pictures[0].bottom() + 1);
        EXPECT_GE(border.bottom() + 1, pictures[3].top());
    }

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QImage shown = about.grab().toImage();
    const QColor background = about.palette().color(QPalette::Window);
    // Counts pixels of the window colour along the last row and the last column of the shown box;
    // any count above zero means a picture stops short of an edge.
    int backgroundAtEdges = 0;
    for (int x = 0; x < shown.width(); ++x)
        backgroundAtEdges += shown.pixelColor(x, shown.height() - 1) == background;
    for (int y = 0; y < shown.height(); ++y)
        backgroundAtEdges += shown.pixelColor(shown.width() - 1, y) == background;
    EXPECT_EQ(backgroundAtEdges, 0);
}

// DialogFont plus several families and point sizes from 7 to 12 give different dialog units, and
// so different picture scales.
INSTANTIATE_TEST_SUITE_P(Fonts, AboutBoxFont,
                         ::testing::Values(BoxFont{"DialogFont", DialogFont()},
                                           BoxFont{"Sans7", FontOf("DejaVu Sans", 7)},
                                           BoxFont{"Sans9", FontOf("DejaVu Sans", 9)},
                                           BoxFont{"Sans12", FontOf("DejaVu Sans", 12)},
                                           BoxFont{"Serif10", FontOf("DejaVu Serif", 10)},
                                           BoxFont{"Mono11", FontOf("DejaVu Sans Mono", 11)}),
                         [](const ::testing::TestParamInfo<BoxFont>& info) {
                             return info.param.name;
                         });

TEST_F(AboutBox, LinksOpenTheSiteAndNewMailsAndTheContactLinkStaysHidden) {
    CAboutBoxDlg about;
    about.show();
    EXPECT_EQ(about.m_webLink->text(), QUrl(WebSiteAddress()).host());
    EXPECT_EQ(about.m_salesLink->text(), SalesMailAddress());
    EXPECT_EQ(about.m_supportLink->text(), SupportMailAddress());
    EXPECT_FALSE(about.m_contactLink->isVisible());
    // NoFocus keeps the three link buttons out of keyboard focus, so a click on them leaves the
    // focus where it was.
    for (const QPushButton* link : {about.m_webLink, about.m_salesLink, about.m_supportLink})
        EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);

    QTest::mouseClick(about.m_webLink, Qt::LeftButton);
    QTest::mouseClick(about.m_salesLink, Qt::LeftButton);
    QTest::mouseClick(about.m_supportLink, Qt::LeftButton);
    // The recording handler receives the three clicks in order: the site address as given, and
    // each mail address with mailto: in front.
    EXPECT_EQ(m_opened, (QList<QUrl>{QUrl(WebSiteAddress()),
                                     QUrl(QStringLiteral("mailto:") + SalesMailAddress()),
                                     QUrl(QStringLiteral("mailto:") + SupportMailAddress())}));
    EXPECT_EQ(about.m_contactLink->address(), QStringLiteral("mailto:") + ContactMailAddress());
}

TEST_F(AboutBox, OkAndEscapeClose) {
    // A new dialog is made for each key, since the first key already hides the one before.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        CAboutBoxDlg about;
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(&about, Qt::Key(key));
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

TEST_F(AboutBox, TheApplicationShowsItModally) {
    CWordRepairApp app;
    bool wasModal = false;
    // OnShowAbout does not return while the modal box is open, so this zero-delay timer runs
    // inside the box's event loop; it records whether the active modal widget is the about box and
    // closes it so the call can return.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        wasModal = dynamic_cast<CAboutBoxDlg*>(box) != nullptr;
        if (box)
            box->close();
    });
    app.OnShowAbout();
    EXPECT_TRUE(wasModal);
}

TEST(FramePictures, HaveTheirSizesAndTheBandOneColourARow) {
    namespace picture = resources::picture;
    // The toolbar strip must be five times 65 pixels wide and the menu strip five times 16.
    const std::pair<int, QSize> sizes[] = {
        {picture::kToolBarBanner, {309, 70}},   {picture::kToolBarBand, {159, 71}},
        {picture::kToolBarStrip, {65 * 5, 62}}, {picture::kMenuStrip, {16 * 5, 16}},
        {picture::kAboutTitle, {358, 68}},      {picture::kAboutLeft, {37, 266}},
        {picture::kAboutRight, {36, 267}},      {picture::kAboutBottom, {359, 47}}};
    for (const auto& [id, size] : sizes)
        EXPECT_EQ(resources::LoadFramePicture(id).size(), size) << id;
    // An id that is not in the table yields a null image.
    EXPECT_TRUE(resources::LoadFramePicture(1).isNull());

    // Row 0 must carry kBandTopColour and row 70 kBandBottomColour, and each row must be a single
    // colour, matching its pixel in column 0.
    const QImage band = resources::LoadFramePicture(picture::kToolBarBand);
    EXPECT_EQ(band.pixel(0, 0), resources::kBandTopColour);
    EXPECT_EQ(band.pixel(0, 70), resources::kBandBottomColour);
    for (int y = 0; y < band.height(); ++y)
        for (int x = 1; x < band.width(); ++x)
            ASSERT_EQ(band.pixel(x, y), band.pixel(0, y)) << x << "," << y;
    // The banner starts yellow on the left and fades to white on the right.
    const QImage banner = resources::LoadFramePicture(picture::kToolBarBanner);
    // On QColor's 0 to 255 scale, row 35 of column 0 must be clearly coloured, and pixel 308, the
    // last column of the 309-wide banner, plain white.
    EXPECT_GT(QColor(banner.pixel(0, 35)).saturation(), 100);
    EXPECT_EQ(QColor(banner.pixel(308, 0)), QColor(Qt::white));
}

} // namespace
} // namespace mendora
