#include "qr_code_view.h"

#include "app/ui/theme/plm_theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palimo::app {

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent)
{
    // As large as asked for, and smaller only where the place is narrower.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    resize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrCodeView::setData(const QString &text)
{
    if (text == _data && (_matrix || text.isEmpty()))
        return;
    _data = text;
    _matrix = text.isEmpty() ? std::nullopt : QrCodeMatrix::encode(text);
    update();
}

void QrCodeView::setSide(int side)
{
    if (side == _side)
        return;
    _side = side;
    updateGeometry();
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    if (!_matrix)
        return;
    QPainter painter(this);
    // Neighbouring modules share their edges exactly: no seams, no blur.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int n = _matrix->size();
    const int side = std::min(width(), height());
    painter.translate((width() - side) / 2, (height() - side) / 2);
    const double margin = std::round(double(kQuietMargin) * side / kSide);
    const double area = side - 2 * margin;
    auto edge = [&](int i) { return margin + std::round(i * area / n); };
    for (int y = 0; y < n; ++y) {
        const double top = edge(y);
        const double bottom = edge(y + 1);
        int x = 0;
        while (x < n) {
            if (!_matrix->isDark(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < n && _matrix->isDark(end, y))
                ++end;
            painter.fillRect(QRectF(QPointF(edge(x), top), QPointF(edge(end), bottom)), plm_colors::kBlack);
            x = end;
        }
    }
}

} // namespace palimo::app
