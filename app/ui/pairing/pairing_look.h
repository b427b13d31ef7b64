#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace palimo::app::look {

// Colours that carry a meaning on the receiver's screens.
inline const QColor kTeal = QColor::fromRgb(0x2D, 0xD4, 0xBF);
inline const QColor kAmber = QColor::fromRgb(0xFB, 0xBF, 0x24);
inline const QColor kRose = QColor::fromRgb(0xFB, 0x71, 0x85);
inline const QColor kSky = QColor::fromRgb(0x38, 0xBD, 0xF8);
inline const QColor kViolet = QColor::fromRgb(0x8B, 0x5C, 0xF6);
inline const QColor kGrey = QColor::fromRgb(0x9C, 0xA8, 0xBC);
inline const QColor kOnSurface = QColor::fromRgb(0xF8, 0xFA, 0xFC);
inline const QColor kRaised = QColor::fromRgb(0x18, 0x1E, 0x30);
inline const QColor kHairline = QColor::fromRgba(0x2EFFFFFF);

/// A Material Icons glyph by its ligature name ("usb", "devices", ...).
QLabel *icon(const QString &ligature, int size, const QColor &color, QWidget *parent = nullptr);
QPushButton *filledButton(const QString &text, const QString &iconLigature = {}, QWidget *parent = nullptr);
QPushButton *outlinedButton(const QString &text, const QString &iconLigature = {}, QWidget *parent = nullptr);
QPushButton *textButton(const QString &text, QWidget *parent = nullptr);
/// A round icon button (48 x 48) showing a glyph.
QPushButton *iconButton(const QString &ligature, const QString &tooltip, QWidget *parent = nullptr);
void setIconButtonGlyph(QPushButton *button, const QString &ligature, const QColor &color);
QLabel *text(const QString &value, int pointSize, bool bold, const QColor &color, QWidget *parent = nullptr);

/// A rounded pill showing a state in one colour, one line.
class StatusPill : public QFrame {
    Q_OBJECT

public:
    StatusPill(const QString &label, const QColor &color, const QString &iconLigature, QWidget *parent = nullptr);
    void set(const QString &label, const QColor &color, const QString &iconLigature);
    QString label() const;
    QColor color() const { return _color; }
    QString iconLigature() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_icon;
    QLabel *_label;
    QColor _color;
};

/// A translucent card with a hairline border around its child layout.
class GlassCard : public QFrame {
    Q_OBJECT

public:
    GlassCard(double radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _radius;
};

} // namespace palimo::app::look
