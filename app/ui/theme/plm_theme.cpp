#include "plm_theme.h"

#include "plm_accessibility.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace palimo::app {
namespace {

constexpr const char *kIconFontFiles[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.otf",
};

QString iconFamily()
{
    // Loaded once per process: the font database is itself process-wide.
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Material Icons")))
            return QStringLiteral("Material Icons");
        for (const char *file : kIconFontFiles) {
            const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
            if (id >= 0) {
                const QStringList families = QFontDatabase::applicationFontFamilies(id);
                if (!families.isEmpty())
                    return families.first();
            }
        }
        return QString();
    }();
    return family;
}

} // namespace

PlmTheme PlmTheme::dark()
{
    PlmTheme theme;
    theme.primary = plm_colors::kViolet;
    theme.onPrimary = plm_colors::kWhite;
    theme.secondary = plm_colors::kSky;
    theme.onSecondary = QColor::fromRgba(0xFF03131D);
    theme.tertiary = plm_colors::kTeal;
    theme.error = plm_colors::kRose;
    theme.onError = QColor::fromRgba(0xFF28040B);
    theme.surface = QColor::fromRgba(0xFF111624);
    theme.onSurface = QColor::fromRgba(0xFFF8FAFC);
    theme.background = QColor::fromRgba(0xFF070A12);
    theme.raisedSurface = QColor::fromRgba(0xFF181E30);
    theme.hairline = QColor::fromRgba(0x2EFFFFFF);
    return theme;
}

QString PlmTheme::styleSheet() const
{
    const QString sheet = QStringLiteral(R"(
QToolButton, QPushButton[plmIconButton="true"] { min-width: 48px; min-height: 48px; border-radius: 24px;
    background: transparent; border: none; color: %ON_SURFACE%; padding: 0px; }
QToolButton:hover, QPushButton[plmIconButton="true"]:hover { background: %HOVER%; }
QPushButton { border-radius: 16px; padding: 10px 18px; background: %PRIMARY%; color: %ON_PRIMARY%; border: none;
    font-weight: 600; }
QPushButton:disabled { background: %DISABLED_FILL%; color: rgba(248, 250, 252, 110); }
QPushButton[plmOutlined="true"] { background: transparent; color: %ON_SURFACE%; border: 1px solid %HAIRLINE%; }
QPushButton[plmOutlined="true"]:hover { background: rgba(255, 255, 255, 18); }
QLineEdit, QTextEdit, QPlainTextEdit { background: rgba(255, 255, 255, 15); border: 1px solid %HAIRLINE%;
    border-radius: 12px; padding: 8px 10px; color: %ON_SURFACE%; selection-background-color: %PRIMARY%; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %PRIMARY%; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255, 255, 255, 40); }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %PRIMARY%; }
QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; background: %PRIMARY%; }
QMenu { background: %RAISED%; color: %ON_SURFACE%; border: 1px solid %HAIRLINE%; border-radius: 12px; padding: 6px; }
QMenu::item { padding: 7px 18px; border-radius: 8px; }
QMenu::item:selected { background: rgba(255, 255, 255, 22); }
QMenu::item:disabled { color: %GREY%; }
QMenu::separator { height: 1px; background: %HAIRLINE%; margin: 5px 8px; }
QToolTip { background: %RAISED%; color: %ON_SURFACE%; border: 1px solid %HAIRLINE%; border-radius: 8px; padding: 4px 8px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %HAIRLINE%; background: %HAIRLINE%; max-height: 1px; border: none; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 60); border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::handle:hover { background: %PRIMARY%; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
)");
    QString result = sheet;
    result.replace(QStringLiteral("%PRIMARY%"), cssColor(primary));
    result.replace(QStringLiteral("%ON_PRIMARY%"), cssColor(onPrimary));
    result.replace(QStringLiteral("%ON_SURFACE%"), cssColor(onSurface));
    result.replace(QStringLiteral("%HAIRLINE%"), cssColor(hairline));
    result.replace(QStringLiteral("%RAISED%"), cssColor(raisedSurface));
    result.replace(QStringLiteral("%HOVER%"), cssColor(plm_colors::kHoverTint));
    result.replace(QStringLiteral("%DISABLED_FILL%"), cssColor(plm_colors::kDisabledFill));
    result.replace(QStringLiteral("%GREY%"), cssColor(plm_colors::kGrey));
    return result;
}

void PlmTheme::applyTo(QWidget &root) const
{
    QPalette palette = root.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, onSurface);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, raisedSurface);
    palette.setColor(QPalette::Text, onSurface);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, onSurface);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::HighlightedText, onPrimary);
    palette.setColor(QPalette::ToolTipBase, raisedSurface);
    palette.setColor(QPalette::ToolTipText, onSurface);
    palette.setColor(QPalette::PlaceholderText, plm_colors::kGrey);
    palette.setColor(QPalette::Mid, hairline);
    root.setPalette(palette);
    root.setAutoFillBackground(true);
    root.setStyleSheet(styleSheet());
    installPlmAccessibility();
}

QString cssColor(const QColor &color)
{
    // A style sheet takes an alpha of 0 or 1 for a fraction of one: 1 goes as the fraction it is.
    const QString alpha = color.alpha() == 1 ? QStringLiteral("0.004") : QString::number(color.alpha());
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QFont materialIconFont(int pixelSize)
{
    QFont font;
    const QString family = iconFamily();
    if (!family.isEmpty())
        font = QFont(family);
    font.setPixelSize(pixelSize);
    // Ligatures turn the glyph's name into the glyph.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

bool materialIconFontAvailable()
{
    return !iconFamily().isEmpty();
}

} // namespace palimo::app
