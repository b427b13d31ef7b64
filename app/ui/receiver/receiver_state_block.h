#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace palimo::app {

class PlmIcon;

/// The block of a state card: a 70-point circle tinted with the colour around
/// the icon, the title (22 points, extra bold) and the grey body text, centred.
class ReceiverStateBlock : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverStateBlock(QWidget *parent = nullptr);

    void set(const QColor &color, const QString &body, const QString &icon, const QString &title);
    QString title() const;
    QString body() const;
    QString icon() const;
    QColor color() const { return _color; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _color;
    PlmIcon *_icon;
    QLabel *_title;
    QLabel *_body;
};

} // namespace palimo::app
