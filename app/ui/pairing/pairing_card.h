#pragma once

#include <QString>
#include <QWidget>

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace palimo::app {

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
    /// "Connect with USB" has been pressed and its dialog is not up yet.
    bool usbSetupOpening = false;
};

/// The card shown while no phone is connected: app mark, title, the
/// receiver's status, the QR code of the pairing link (or the waiting text,
/// or a spinner while starting), the address box and the row of actions.
/// It keeps no state: `setModel` brings it up to date.
class PairingCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;

    explicit PairingCard(QWidget *parent = nullptr);

    void setModel(const PairingCardModel &model);
    /// The more-menu button, placed at the end of the action row.
    void setMoreMenuButton(QWidget *button);

    /// The text of the address box, "host:port".
    QString addressText() const;
    /// The failure line as shown; empty when there is none.
    QString lastErrorText() const;
    QPushButton *usbButton() const { return _usbButton; }
    QrCodeView *qrCode() const { return _qr; }

Q_SIGNALS:
    void connectWithUsbClicked();
    void pairedDevicesClicked();
    void pairNewClicked();

private:
    PlmStatusPill *_pill;
    QWidget *_errorRow;
    QLabel *_errorText;
    QWidget *_qrBlock;
    QrCodeView *_qr;
    QWidget *_waitingBlock;
    QWidget *_spinner;
    QWidget *_onlineBlock;
    QLabel *_address;
    QPushButton *_usbButton;
    QPushButton *_pairedDevicesButton;
    QPushButton *_pairNewButton;
    QLayout *_actionRow;
    QWidget *_content;
    QWidget *_glass;
};

} // namespace palimo::app
