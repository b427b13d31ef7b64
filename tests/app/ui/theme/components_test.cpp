#include "app/ui/theme/plm_app_mark.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

TEST(PlmThemeDark, ColourRoles)
{
    const PlmTheme theme = PlmTheme::dark();
    EXPECT_EQ(theme.primary.rgba(), 0xFF8B5CF6u);
    EXPECT_EQ(theme.onPrimary.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(theme.secondary.rgba(), 0xFF38BDF8u);
    EXPECT_EQ(theme.onSecondary.rgba(), 0xFF03131Du);
    EXPECT_EQ(theme.tertiary.rgba(), 0xFF2DD4BFu);
    EXPECT_EQ(theme.error.rgba(), 0xFFFB7185u);
    EXPECT_EQ(theme.onError.rgba(), 0xFF28040Bu);
    EXPECT_EQ(theme.surface.rgba(), 0xFF111624u);
    EXPECT_EQ(theme.onSurface.rgba(), 0xFFF8FAFCu);
    EXPECT_EQ(theme.background.rgba(), 0xFF070A12u);
    EXPECT_EQ(theme.raisedSurface.rgba(), 0xFF181E30u);
    EXPECT_EQ(theme.hairline.rgba(), 0x2EFFFFFFu);
}

TEST(PlmThemeDark, MaterialIconFontIsThere)
{
    EXPECT_TRUE(materialIconFontAvailable());
}

TEST(PlmAppMarkIcon, LoadsTheBrandingIconAndFallsBackToTheCastSymbol)
{
    PlmAppMark mark(68);
    EXPECT_FALSE(mark.showsFallback());
    PlmAppMark missing(68, nullptr, QStringLiteral("/nonexistent/palimo_app_icon_1024.png"));
    EXPECT_TRUE(missing.showsFallback());
    QImage drawn = missing.grab().toImage();
    // The white symbol lies in the middle of the tile.
    bool white = false;
    for (int x = drawn.width() / 3; x < drawn.width() * 2 / 3 && !white; ++x)
        white = QColor(drawn.pixel(x, drawn.height() / 2)).lightness() > 240;
    EXPECT_TRUE(white);
}

TEST(PlmStatusPillLabel, LongLabelIsCutOnOneLine)
{
    PlmStatusPill pill(QStringLiteral("Waiting for a phone on the local network to connect securely"), QColor(0xFBBF24),
                       QStringLiteral("wifi"));
    const int height = pill.sizeHint().height();
    pill.resize(160, height);
    EXPECT_TRUE(pill.shownLabel().endsWith(QStringLiteral("…")));
    EXPECT_EQ(pill.height(), height);
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.shownLabel(), pill.label());
}

TEST(PlmGlassCardWidth, StretchesWithoutMaxWidthAndStopsWithIt)
{
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *wide = new PlmGlassCard(new QWidget, QMargins(10, 10, 10, 10), 24);
    auto *limited = new PlmGlassCard(new QWidget, QMargins(10, 10, 10, 10), 24, 480);
    layout->addWidget(wide);
    layout->addWidget(limited);
    parent.resize(900, 300);
    parent.show();
    layout->activate();
    EXPECT_EQ(wide->width(), 900);
    EXPECT_EQ(limited->width() - 2 * PlmGlassCard::kShadow, 480);
}

} // namespace
} // namespace palimo::app
