#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace palimo::app {

class PlmGlassCard;
class QrCodeView;
class PlmStatusPill;

/// What the pairing card shows, read from the screen state on each rebuild.
struct PairingCardModel {
    /// Start-up finished and the TLS listener has its port.
    bool online = false;
    bool showPairingQr = false;
    QString localIp;
    int port = 0;
    /// The pairing link; only read when online with the QR code shown.
    QString qrData;
    /// Why the last connection or stream failed, kept readable until a phone is accepted.
    std::optional<QString> lastError;
    /// The receiver is not advertised on the network, so a phone finds it
    /// only through the QR code or USB.
    bool discoveryUnavailable = false;
    /// Why the start-up failed; the card then offers to try again instead of
    /// showing that the receiver is starting.
    std::optional<QString> startFailure;
    /// "Connect with USB" has been pressed and its dialog is not up yet.
    bool usbSetupOpening = false;
};

/// The card shown while no phone is connected: app mark, title, the
/// receiver's status, the QR code of the pairing link (or the waiting text,
/// or a spinner while starting), the address box and the row of actions.
/// It keeps no state: `setModel` brings it up to date.
///
/// The widget takes the room its place offers and centres the glass card in
/// it. Given less width than the card would like, its texts wrap, its action
/// row wraps and its side padding narrows; given less height, its spacing
/// tightens as far as needed and then the QR code is drawn smaller, down to
/// its smallest readable side. `heightForWidth` is the least height it needs so.
class PairingCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;

    explicit PairingCard(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    void setModel(const PairingCardModel &model);
    /// The more-menu button, placed at the end of the action row.
    void setMoreMenuButton(QWidget *button);

    /// The text of the address box, "host:port".
    QString addressText() const;
    /// The failure line as shown; empty when there is none.
    QString lastErrorText() const;
    /// The line about discovery as shown; empty when there is none.
    QString discoveryNoteText() const;
    QPushButton *usbButton() const { return _usbButton; }
    QPushButton *tryAgainButton() const { return _tryAgainButton; }
    QrCodeView *qrCode() const { return _qr; }

Q_SIGNALS:
    void tryAgainClicked();
    void connectWithUsbClicked();
    void pairedDevicesClicked();
    void pairNewClicked();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    /// The glass card's width inside a place `width` wide.
    int glassWidth(int width) const;
    /// The QR code's side the glass card's width leaves room for.
    int widestQrSide(int glassWidth) const;
    /// The glass card's height at `glassWidth` with the spacing of that
    /// tightness (0 roomy, 1 compact) and that QR side.
    int glassHeight(int glassWidth, double tightness, int qrSide) const;
    /// The height the spacing of that tightness takes, for the parts shown now.
    int spacingHeight(double tightness) const;
    void applySpacing(double tightness);
    /// Chooses spacing and QR side for the widget's size and places the glass card.
    void fit();

    PlmStatusPill *_pill;
    QLabel *_errorText;
    QWidget *_qrBlock;
    QrCodeView *_qr;
    QWidget *_waitingBlock;
    QWidget *_spinner;
    QPushButton *_tryAgainButton;
    QWidget *_onlineBlock;
    QLabel *_address;
    QLabel *_discoveryNote;
    QPushButton *_usbButton;
    QPushButton *_pairedDevicesButton;
    QPushButton *_pairNewButton;
    QLayout *_actionRow;
    QWidget *_content;
    PlmGlassCard *_glass;
    QBoxLayout *_column;
    QBoxLayout *_qrColumn;
    QBoxLayout *_qrTexts;
    QBoxLayout *_waitingColumn;
    QBoxLayout *_onlineColumn;
    double _tightness = 0;
};

} // namespace palimo::app
