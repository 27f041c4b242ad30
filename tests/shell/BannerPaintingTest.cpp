#include "resources/FramePictures.h"
#include "shell/CMainFrame.h"
#include "shell/CPomelBCGPVisualManager2007.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace mendora {
namespace {

constexpr int kBannerWidth = 309;
constexpr int kBannerHeight = 70;
constexpr int kBandReach = 217;
const QRgb kFill = CPomelBCGPVisualManager2007::kToolBarFill;

QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

// Registers a bar as the frame's toolbar for the painter while it lives.
class AsFrameToolBar {
public:
    explicit AsFrameToolBar(QToolBar* bar) : m_previous(g_toolBar) { g_toolBar = bar; }
    ~AsFrameToolBar() { g_toolBar = m_previous; }

private:
    QToolBar* m_previous;
};

// An empty toolbar without a handle, so every pixel is background, inside a window as in the
// frame (a toolbar that is a window of its own gets a frame drawn around it).
struct Bar {
    QWidget window;
    QToolBar* bar = new QToolBar(&window);
    QToolBar* operator->() const { return bar; }
    QToolBar* get() const { return bar; }
};

std::unique_ptr<Bar> NewBar(QStyle* style, QSize size) {
    auto bar = std::make_unique<Bar>();
    bar->bar->setMovable(false);
    bar->bar->setStyle(style);
    bar->bar->resize(size);
    return bar;
}

struct BarSize {
    const char* name;
    int width;
    int height;
};

class BannerPainting : public ::testing::TestWithParam<BarSize> {
protected:
    CPomelBCGPVisualManager2007 m_manager{QPalette()};
    const QImage m_banner = resources::LoadFramePicture(resources::picture::kToolBarBanner);
    const QImage m_band = resources::LoadFramePicture(resources::picture::kToolBarBand);
};

// Pixel by pixel: light blue fill, the banner's top 69 rows at the bottom-right corner, and the
// band over the bottom 70 rows from the left edge to the banner or to x = 217, whichever is
// further, and across the whole bar when it is narrower than the banner.
TEST_P(BannerPainting, ToolbarShowsFillBandAndBannerWithTheirCutOffs) {
    const auto [name, width, height] = GetParam();
    auto bar = NewBar(&m_manager, QSize(width, height));
    AsFrameToolBar registered(bar->get());
    const QImage image = Render(*bar->get());

    const int bandTop = height - kBannerHeight;
    const int bandEnd = width < kBannerWidth ? width : qMax(width - kBannerWidth, kBandReach);
    const int bannerLeft = width - kBannerWidth;
    const int bannerTop = height - kBannerHeight + 1;
    int bandPixels = 0;
    int bannerPixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgb expected = kFill;
            if (y >= bandTop && x < bandEnd) {
                expected = m_band.pixel(0, y - bandTop);
                ++bandPixels;
            } else if (x >= bannerLeft && y >= bannerTop) {
                expected = m_banner.pixel(x - bannerLeft, y - bannerTop);
                ++bannerPixels;
            }
            ASSERT_EQ(image.pixel(x, y), expected) << name << " at " << x << "," << y;
        }
    }
    EXPECT_GT(bandPixels, 0);
    if (width < kBannerWidth)
        EXPECT_EQ(bannerPixels, 0) << "the band hides the banner";
    else
        EXPECT_GT(bannerPixels, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BannerPainting,
                         ::testing::Values(BarSize{"Wide", 600, 70}, BarSize{"Medium", 400, 70},
                                           BarSize{"Narrow", 250, 70}, BarSize{"Low", 600, 50},
                                           BarSize{"High", 600, 90}),
                         [](const ::testing::TestParamInfo<BarSize>& info) {
                             return std::string(info.param.name);
                         });

TEST(BannerPaintingDetails, WideBarKeepsTheFillInTheRowAboveTheBanner) {
    CPomelBCGPVisualManager2007 manager{QPalette()};
    auto bar = NewBar(&manager, QSize(600, 70));
    AsFrameToolBar registered(bar->get());
    const QImage image = Render(*bar->get());
    for (int x = 600 - kBannerWidth; x < 600; ++x)
        ASSERT_EQ(image.pixel(x, 0), kFill) << x;
    EXPECT_EQ(QColor(image.pixel(10, 0)), QColor(resources::kBandTopColour));
}

class WithoutPicture : public CPomelBCGPVisualManager2007 {
public:
    explicit WithoutPicture(int missing)
        : CPomelBCGPVisualManager2007(QPalette()), m_missing(missing) {}

protected:
    QImage LoadBarPicture(int id) const override {
        return id == m_missing ? QImage() : CPomelBCGPVisualManager2007::LoadBarPicture(id);
    }

private:
    int m_missing;
};

TEST(BannerPaintingDetails, MissingPictureLeavesOnlyTheFill) {
    for (int missing : {resources::picture::kToolBarBanner, resources::picture::kToolBarBand}) {
        WithoutPicture manager(missing);
        auto bar = NewBar(&manager, QSize(600, 70));
        AsFrameToolBar registered(bar->get());
        const QImage image = Render(*bar->get());
        QImage fill(image.size(), QImage::Format_RGB32);
        fill.fill(kFill);
        EXPECT_EQ(image, fill) << missing;
    }
}

// Another bar gets band and banner but no fill; a drop-down menu narrower than the banner shows
// the band across its bottom 70 rows.
TEST(BannerPaintingDetails, OtherBarsAndMenusGetNoFill) {
    CPomelBCGPVisualManager2007 manager{QPalette()};
    auto other = NewBar(&manager, QSize(600, 100));
    AsFrameToolBar registered(nullptr);
    const QImage bar = Render(*other->get());
    EXPECT_NE(bar.pixel(599, 5), kFill);
    EXPECT_EQ(bar.pixel(10, 99),
              resources::LoadFramePicture(resources::picture::kToolBarBand).pixel(0, 69));

    QMenu menu;
    menu.setStyle(&manager);
    menu.resize(200, 150);
    const QImage dropDown = Render(menu);
    const QImage band = resources::LoadFramePicture(resources::picture::kToolBarBand);
    for (int y : {80, 100, 149})
        EXPECT_EQ(dropDown.pixel(100, y), band.pixel(0, y - 80)) << y;
    EXPECT_NE(dropDown.pixel(100, 40), band.pixel(0, 0));
    EXPECT_NE(dropDown.pixel(100, 40), kFill);
}

// Both bars reach the bar painting as every bar does, which would give them band and banner were
// they not the frame's; as the frame's they look exactly as in the plain look.
TEST(BannerPaintingDetails, MenuBarAndStatusBarKeepThePlainLook) {
    const auto plain = CreatePlainVisualManager2007();
    CPomelBCGPVisualManager2007 banner{plain->standardPalette()};
    const QImage bannerPicture = resources::LoadFramePicture(resources::picture::kToolBarBanner);
    constexpr int kWidth = 600;
    QMenuBar menuBar;
    menuBar.addMenu(QStringLiteral("&File"));
    menuBar.addMenu(QStringLiteral("&Help"));
    menuBar.resize(kWidth, 24);
    QStatusBar statusBar;
    statusBar.resize(kWidth, 22);
    for (QWidget* bar : {static_cast<QWidget*>(&menuBar), static_cast<QWidget*>(&statusBar)}) {
        const std::string name = bar->metaObject()->className();
        bar->setPalette(plain->standardPalette());
        bar->setStyle(plain.get());
        const QImage plainImage = Render(*bar);
        bar->setStyle(&banner);

        // Not the frame's: the banner's bottom row runs along the bar's bottom, past the items.
        const QImage asOtherBar = Render(*bar);
        const int bottom = bar->height() - 1;
        const int bannerRow = kBannerHeight - 2;
        for (int x = kWidth - kBannerWidth / 2; x < kWidth - kBannerWidth / 4; ++x)
            ASSERT_EQ(asOtherBar.pixel(x, bottom),
                      bannerPicture.pixel(x - (kWidth - kBannerWidth), bannerRow))
                << name << " at " << x;

        g_menuBar = &menuBar;
        g_statusBar = &statusBar;
        EXPECT_EQ(Render(*bar), plainImage) << name;
        g_menuBar = nullptr;
        g_statusBar = nullptr;
    }
}

} // namespace
} // namespace mendora
