#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace palimo::app {

/// The recording pill, which is also the one control that stops a recording
/// wherever the screen stands, also while no phone is connected and the
/// playback bar is gone. It looks like a rose status pill; the pointer clicks
/// it, Tab reaches it and Space, Return or Enter press it. It keeps no state:
/// `set` brings it up to date and a click only emits `clicked`.
class RecordingPill : public QAbstractButton {
    Q_OBJECT

public:
    explicit RecordingPill(QWidget *parent = nullptr);

    void set(const QString &label, const QString &icon);
    const QString &label() const { return _label; }
    const QString &icon() const { return _icon; }
    const QColor &color() const { return _color; }
    /// The label as painted at the current width.
    QString shownLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    QString _icon;
    QColor _color;
};

} // namespace palimo::app
