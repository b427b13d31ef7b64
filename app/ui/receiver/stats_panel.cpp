#include "stats_panel.h"

#include "app/ui/theme/plm_icon.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace palimo::app {

StatsPanel::StatsPanel(QWidget *parent) : PlmGlassCard(new QWidget, QMargins(14, 12, 14, 12), 18, kWidth, parent)
{
    setFixedWidth(kWidth + 2 * kShadow);
    auto *column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new PlmIcon(QStringLiteral("monitor_heart"), 18, plm_colors::kSky, child()));
    auto *title = new QLabel(QStringLiteral("Stream health"), child());
    QFont titleFont = title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    title->setStyleSheet(kit::textColour(kit::onSurface()));
    header->addWidget(title, 1);
    column->addLayout(header);
    _grid = new QGridLayout;
    _grid->setHorizontalSpacing(8);
    _grid->setVerticalSpacing(5);
    column->addLayout(_grid);
}

void StatsPanel::setRows(const std::vector<StatsRow> &rows)
{
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    QFont valueFont = labelFont;
    valueFont.setBold(true);
    while (_rows.size() < rows.size()) {
        auto *label = new QLabel(child());
        label->setFont(labelFont);
        label->setStyleSheet(kit::textColour(kit::kGrey));
        auto *value = new QLabel(child());
        value->setFont(valueFont);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(kit::textColour(kit::onSurface()));
        value->setTextFormat(Qt::PlainText);
        const int row = int(_rows.size());
        _grid->addWidget(label, row, 0);
        _grid->addWidget(value, row, 1);
        _rows.emplace_back(label, value);
    }
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const bool used = i < rows.size();
        _rows[i].first->setVisible(used);
        _rows[i].second->setVisible(used);
        if (used) {
            _rows[i].first->setText(rows[i].label);
            // Values come from the phone; one line, cut when too long.
            _rows[i].second->setText(
                _rows[i].second->fontMetrics().elidedText(rows[i].value, Qt::ElideRight, kWidth / 2));
            _rows[i].second->setToolTip(rows[i].value);
        }
    }
    resize(kWidth + 2 * kShadow, heightForWidth(kWidth + 2 * kShadow));
}

std::vector<StatsRow> StatsPanel::rows() const
{
    std::vector<StatsRow> result;
    for (const auto &[label, value] : _rows) {
        if (label->isVisibleTo(this))
            result.push_back({label->text(), value->toolTip()});
    }
    return result;
}

} // namespace palimo::app
