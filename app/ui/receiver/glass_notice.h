#pragma once

#include "app/ui/theme/plm_glass_card.h"

#include <QColor>
#include <QString>

class QLabel;

namespace palimo::app {

class PlmIcon;

/// A small glass card with one row: the icon in the colour and the text on
/// one line, cut with an ellipsis beyond 280 points, or sooner where the
/// window is too narrow for that; an optional detail line in grey below the
/// text says more.
class GlassNotice : public PlmGlassCard {
    Q_OBJECT

public:
    static constexpr int kMaxTextWidth = 280;

    explicit GlassNotice(QWidget *parent = nullptr);

    void set(const QString &text, const QString &icon, const QColor &color);
    /// A second, grey line under the text; none when empty.
    void setDetail(const QString &detail);
    /// The widest the notice's box may be; its lines are cut to fit it.
    void setMaximumBoxWidth(int width);
    const QString &text() const { return _text; }
    QString detail() const;
    /// The text as shown, with the ellipsis when it was cut.
    QString shownText() const;

private:
    void showTexts();

    QString _text;
    QString _detailText;
    int _textWidth = kMaxTextWidth;
    PlmIcon *_icon;
    QLabel *_label;
    QLabel *_detail;
};

} // namespace palimo::app
