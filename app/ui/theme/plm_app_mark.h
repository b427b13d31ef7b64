#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace palimo::app {

/// The application's square tile: a violet-to-blue rounded square with a
/// primary glow and the application icon inside, clipped to the corners; a
/// white cast symbol in its place when the icon cannot be loaded.
class PlmAppMark : public QWidget {
    Q_OBJECT

public:
    /// The icon as App carries it (a resource built from assets/branding).
    static constexpr const char *kIconPath = ":/assets/branding/palimo_app_icon_1024.png";

    explicit PlmAppMark(double size = 68, QWidget *parent = nullptr, const QString &iconPath = kIconPath);

    double markSize() const { return _size; }
    /// The icon could not be loaded and the cast symbol is drawn.
    bool showsFallback() const { return _icon.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size;
    QImage _icon;
};

} // namespace palimo::app
