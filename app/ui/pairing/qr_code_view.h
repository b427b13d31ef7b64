#pragma once

#include "qr_code_matrix.h"

#include <QWidget>

#include <optional>

namespace palimo::app {

/// The pairing link as a QR code: 205 x 205 points with a 10-point quiet
/// margin, black square modules on a transparent ground (the tile behind it
/// gives the light ground). Data that cannot be encoded leaves the area empty.
/// Where its place has less room the code is drawn smaller, margin and all,
/// down to `kSmallestSide`, which a phone's camera still reads from a screen a
/// hand's width away.
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 205;
    static constexpr int kQuietMargin = 10;
    static constexpr int kSmallestSide = 150;

    explicit QrCodeView(QWidget *parent = nullptr);

    /// Re-encodes only when the text changed.
    void setData(const QString &text);
    /// The side of the square the code asks to be drawn in (`kSide` unless
    /// made smaller); a place narrower than that still gets a square code.
    void setSide(int side);
    int side() const { return _side; }

    QSize sizeHint() const override { return {_side, _side}; }
    QSize minimumSizeHint() const override { return {kSmallestSide, kSmallestSide}; }
    const QString &data() const { return _data; }
    /// Whether a symbol is drawn (false for data that cannot be encoded).
    bool hasSymbol() const { return _matrix.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _side = kSide;
    QString _data;
    std::optional<QrCodeMatrix> _matrix;
};

} // namespace palimo::app
