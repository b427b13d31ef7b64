#pragma once

#include "app/ui/receiver/receiver_view_rules.h"
#include "app/ui/theme/plm_glass_card.h"

#include <vector>

class QGridLayout;
class QLabel;

namespace palimo::app {

/// The "Stream health" panel: a header with a heart-monitor icon, then one
/// row per statistic, label left in grey, value right in bold. 205 points wide.
class StatsPanel : public PlmGlassCard {
    Q_OBJECT

public:
    static constexpr int kWidth = 205;

    explicit StatsPanel(QWidget *parent = nullptr);

    void setRows(const std::vector<StatsRow> &rows);
    std::vector<StatsRow> rows() const;

private:
    QGridLayout *_grid;
    std::vector<std::pair<QLabel *, QLabel *>> _rows;
};

} // namespace palimo::app
