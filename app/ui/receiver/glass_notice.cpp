#include "glass_notice.h"

#include "app/ui/theme/plm_icon.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace palimo::app {

GlassNotice::GlassNotice(QWidget *parent)
    : PlmGlassCard(new QWidget, QMargins(14, 10, 14, 10), 16, std::nullopt, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(child());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _icon = new PlmIcon(QString(), 18, plm_colors::kWhite, child());
    row->addWidget(_icon);
    _label = new QLabel(child());
    _label->setTextFormat(Qt::PlainText);
    QFont font = _label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    _label->setFont(font);
    _label->setStyleSheet(kit::textColour(kit::onSurface()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_label);
    _detail = new QLabel(child());
    _detail->setTextFormat(Qt::PlainText);
    QFont detailFont = _detail->font();
    detailFont.setPixelSize(12);
    _detail->setFont(detailFont);
    _detail->setStyleSheet(kit::textColour(kit::kGrey));
    _detail->hide();
    texts->addWidget(_detail);
    row->addLayout(texts);
}

void GlassNotice::setDetail(const QString &detail)
{
    _detailText = detail;
    showTexts();
}

void GlassNotice::setMaximumBoxWidth(int width)
{
    const QMargins padding = this->padding();
    const int beside = padding.left() + padding.right() + _icon->sizeHint().width() + child()->layout()->spacing();
    const int textWidth = std::clamp(width - beside, 0, int(kMaxTextWidth));
    if (textWidth == _textWidth)
        return;
    _textWidth = textWidth;
    showTexts();
}

void GlassNotice::showTexts()
{
    _label->setText(_label->fontMetrics().elidedText(_text, Qt::ElideRight, _textWidth));
    _detail->setText(_detail->fontMetrics().elidedText(_detailText, Qt::ElideRight, _textWidth));
    _detail->setVisible(!_detailText.isEmpty());
    child()->adjustSize();
    resize(sizeHint());
    updateGeometry();
}

QString GlassNotice::detail() const
{
    return _detail->text();
}

void GlassNotice::set(const QString &text, const QString &icon, const QColor &color)
{
    _text = text;
    _icon->set(icon, color);
    showTexts();
}

QString GlassNotice::shownText() const
{
    return _label->text();
}

} // namespace palimo::app
