#include "icon_glyphs.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>

namespace palimo::test {
namespace {

/// The box of the pixels that carry ink.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

/// The glyph's ink as the font draws it with all the room it needs.
QSize wholeGlyph(const QPushButton &button)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(button.font());
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, button.text());
    painter.end();
    return inkBox(image).size();
}

QList<QPushButton *> iconButtons(QWidget &root)
{
    QList<QPushButton *> found;
    auto all = root.findChildren<QPushButton *>();
    if (auto *self = qobject_cast<QPushButton *>(&root))
        all.prepend(self);
    for (QPushButton *button : all) {
        if (button->property("plmIcon").isValid() && button->isVisibleTo(root.window()) && !button->text().isEmpty())
            found << button;
    }
    return found;
}

} // namespace

QStringList iconButtonsWithCutGlyphs(QWidget &root)
{
    QStringList cut;
    for (QPushButton *button : iconButtons(root)) {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The button's own painting only: no window background behind it.
        button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRect drawn = inkBox(image);
        const QSize whole = wholeGlyph(*button);
        QString wrong;
        if (whole.isEmpty())
            wrong = QStringLiteral("the font draws nothing");
        else if (drawn.width() < whole.width() - 1 || drawn.height() < whole.height() - 1)
            wrong = QStringLiteral("drawn %1x%2 of %3x%4")
                        .arg(drawn.width())
                        .arg(drawn.height())
                        .arg(whole.width())
                        .arg(whole.height());
        else if (drawn.left() <= 0 || drawn.top() <= 0 || drawn.right() >= image.width() - 1 ||
                 drawn.bottom() >= image.height() - 1)
            wrong = QStringLiteral("touches the button's edge");
        if (!wrong.isEmpty())
            cut << button->text() + QStringLiteral(": ") + wrong;
    }
    return cut;
}

int shownIconButtons(QWidget &root)
{
    return int(iconButtons(root).size());
}

} // namespace palimo::test
