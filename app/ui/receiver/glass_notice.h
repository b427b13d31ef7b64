#pragma once

#include "app/ui/theme/plm_glass_card.h"

#include <QColor>
#include <QString>

class QLabel;

namespace palimo::app {

class PlmIcon;

/// A small glass card with one row: the icon in the colour and the text on
/// one line, cut with an ellipsis beyond 280 points.
class GlassNotice : public PlmGlassCard {
    Q_OBJECT

public:
    static constexpr int kMaxTextWidth = 280;

    explicit GlassNotice(QWidget *parent = nullptr);

    void set(const QString &text, const QString &icon, const QColor &color);
    const QString &text() const { return _text; }
    /// The text as shown, with the ellipsis when it was cut.
    QString shownText() const;

private:
    QString _text;
    PlmIcon *_icon;
    QLabel *_label;
};

} // namespace palimo::app
