#include "pairing_card.h"

#include "app/ui/theme/plm_widget_kit.h"

#include "app/ui/theme/plm_app_mark.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_status_pill.h"
#include "qr_code_view.h"
#include "wrap_row_layout.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace palimo::app {

namespace {

constexpr int kErrorTextWidth = 440;

class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), _turn(new QVariantAnimation(this))
    {
        setFixedSize(36, 36);
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(1000);
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent *) override { _turn->start(); }
    void hideEvent(QHideEvent *) override { _turn->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kit::kViolet, 3.5, Qt::SolidLine, Qt::RoundCap));
        const int angle = static_cast<int>(_turn->currentValue().toDouble() * 16);
        painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -angle, 270 * 16);
    }

private:
    QVariantAnimation *_turn;
};

class WhiteTile : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect(), 22, 22);
    }
};

} // namespace

PairingCard::PairingCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PairingCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new QWidget;
    _content = card;
    _glass = new PlmGlassCard(card, QMargins(32, 30, 32, 26), 24, kMaxWidth, this);
    outer->addWidget(_glass);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);

    column->addWidget(new PlmAppMark(68, card), 0, Qt::AlignHCenter);
    QLabel *title = kit::text(QStringLiteral("Palimo"), 27, true, kit::onSurface(), card);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(kit::text(QStringLiteral("Secure Android screen mirroring"), 14, false, kit::kGrey, card), 0,
                      Qt::AlignHCenter);
    _pill = new PlmStatusPill(QStringLiteral("STARTING RECEIVER"), kit::kAmber, QStringLiteral("sync"), card);
    _pill->setObjectName(QStringLiteral("receiverPill"));
    column->addWidget(_pill, 0, Qt::AlignHCenter);

    // The last failure, in the error colour, until a phone is accepted. Its
    // width is fixed for each text, so its wrapped height does not depend on
    // the width the card is offered.
    _errorText = kit::text(QString(), 14, true, kit::kRose, card);
    _errorText->setObjectName(QStringLiteral("lastError"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _errorRow = _errorText;
    column->addWidget(_errorRow, 0, Qt::AlignHCenter);

    // Middle block: one of three, chosen in setModel.
    _qrBlock = new QWidget(card);
    auto *qrColumn = new QVBoxLayout(_qrBlock);
    qrColumn->setContentsMargins(0, 8, 0, 0);
    qrColumn->setSpacing(6);
    auto *tile = new WhiteTile(_qrBlock);
    tile->setObjectName(QStringLiteral("qrTile"));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(8, 8, 8, 8);
    _qr = new QrCodeView(tile);
    tileLayout->addWidget(_qr);
    auto *glow = new QGraphicsDropShadowEffect(tile);
    QColor glowColour = kit::kViolet;
    glowColour.setAlphaF(0.55);
    glow->setColor(glowColour);
    glow->setBlurRadius(36);
    glow->setOffset(0, 0);
    tile->setGraphicsEffect(glow);
    qrColumn->addWidget(tile, 0, Qt::AlignHCenter);
    qrColumn->addSpacing(8);
    qrColumn->addWidget(kit::text(QStringLiteral("Scan with Palimo on Android"), 17, true, kit::onSurface(), _qrBlock),
                        0, Qt::AlignHCenter);
    qrColumn->addWidget(kit::text(QStringLiteral("Secure one-time QR \u2022 refreshes every 5 minutes"), 13, false,
                                  kit::kGrey, _qrBlock),
                        0, Qt::AlignHCenter);
    column->addWidget(_qrBlock, 0, Qt::AlignHCenter);

    _waitingBlock = new QWidget(card);
    auto *waitingColumn = new QVBoxLayout(_waitingBlock);
    waitingColumn->setContentsMargins(0, 8, 0, 8);
    waitingColumn->addWidget(kit::icon(QStringLiteral("devices"), 64, kit::kViolet, _waitingBlock), 0,
                             Qt::AlignHCenter);
    QLabel *waiting =
        kit::text(QStringLiteral("Waiting for a paired Android device"), 18, true, kit::onSurface(), _waitingBlock);
    waiting->setAlignment(Qt::AlignCenter);
    waitingColumn->addWidget(waiting, 0, Qt::AlignHCenter);
    column->addWidget(_waitingBlock, 0, Qt::AlignHCenter);

    _spinner = new Spinner(card);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);

    // Address box and action row: only while online.
    _onlineBlock = new QWidget(card);
    auto *onlineColumn = new QVBoxLayout(_onlineBlock);
    onlineColumn->setContentsMargins(0, 6, 0, 0);
    onlineColumn->setSpacing(14);
    auto *addressBox = new QFrame(_onlineBlock);
    addressBox->setObjectName(QStringLiteral("addressBox"));
    addressBox->setStyleSheet(QStringLiteral("QFrame#addressBox{background:rgba(255,255,255,0.05);"
                                             "border:1px solid rgba(255,255,255,0.12);border-radius:14px;}"));
    auto *addressRow = new QHBoxLayout(addressBox);
    addressRow->setContentsMargins(14, 8, 16, 8);
    addressRow->setSpacing(10);
    addressRow->addWidget(kit::icon(QStringLiteral("wifi"), 20, kit::kSky, addressBox));
    _address = new QLabel(addressBox);
    _address->setObjectName(QStringLiteral("addressText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    mono.setPixelSize(15);
    _address->setFont(mono);
    _address->setStyleSheet(QStringLiteral("color:#F8FAFC;background:transparent;"));
    _address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addressRow->addWidget(_address);
    onlineColumn->addWidget(addressBox, 0, Qt::AlignHCenter);

    auto *actions = new QWidget(_onlineBlock);
    _actionRow = new WrapRowLayout(actions, 10);
    _usbButton = kit::filledButton(QStringLiteral("Connect with USB"), QStringLiteral("usb"), actions);
    _pairedDevicesButton = kit::outlinedButton(QStringLiteral("Paired devices"), QStringLiteral("devices"), actions);
    _pairNewButton = kit::outlinedButton(QStringLiteral("Pair new"), QStringLiteral("devices"), actions);
    _actionRow->addWidget(_usbButton);
    _actionRow->addWidget(_pairedDevicesButton);
    _actionRow->addWidget(_pairNewButton);
    onlineColumn->addWidget(actions);
    column->addWidget(_onlineBlock);

    connect(_usbButton, &QPushButton::clicked, this, &PairingCard::connectWithUsbClicked);
    connect(_pairedDevicesButton, &QPushButton::clicked, this, &PairingCard::pairedDevicesClicked);
    connect(_pairNewButton, &QPushButton::clicked, this, &PairingCard::pairNewClicked);

    setModel({});
}

void PairingCard::setMoreMenuButton(QWidget *button)
{
    button->setParent(_actionRow->parentWidget());
    _actionRow->addWidget(button);
}

void PairingCard::setModel(const PairingCardModel &model)
{
    if (model.online)
        _pill->set(QStringLiteral("RECEIVER ONLINE"), kit::kTeal, QStringLiteral("lock"));
    else
        _pill->set(QStringLiteral("STARTING RECEIVER"), kit::kAmber, QStringLiteral("sync"));

    _errorText->setText(model.lastError.value_or(QString()));
    const int errorWidth =
        std::min(_errorText->fontMetrics().horizontalAdvance(_errorText->text()) + 4, kErrorTextWidth);
    _errorText->setFixedWidth(errorWidth);
    // The column asks its items for their height at its own width, wider than
    // this line: the height the text wraps to at its own width is fixed too.
    // An empty label answers -1: it is hidden then and keeps its last height.
    if (const int height = _errorText->heightForWidth(errorWidth); height >= 0)
        _errorText->setFixedHeight(height);
    _errorRow->setVisible(model.lastError.has_value());

    const bool qr = model.online && model.showPairingQr;
    if (qr)
        _qr->setData(model.qrData);
    _qrBlock->setVisible(qr);
    _waitingBlock->setVisible(model.online && !model.showPairingQr);
    _spinner->setVisible(!model.online);

    _onlineBlock->setVisible(model.online);
    _address->setText(model.localIp + QLatin1Char(':') + QString::number(model.port));
    kit::setButtonLabel(_usbButton, model.usbSetupOpening ? QStringLiteral("Looking for USB devices…")
                                                          : QStringLiteral("Connect with USB"));
    _usbButton->setEnabled(!model.usbSetupOpening);
    _pairedDevicesButton->setVisible(model.showPairingQr);
    _pairNewButton->setVisible(!model.showPairingQr);
    _actionRow->invalidate();
    // The glass card sizes itself from its content, which has just changed.
    _content->layout()->activate();
    _glass->updateGeometry();
    updateGeometry();
}

QString PairingCard::lastErrorText() const
{
    return _errorRow->isVisibleTo(this) ? _errorText->text() : QString();
}

QString PairingCard::addressText() const
{
    return _address->text();
}

} // namespace palimo::app
