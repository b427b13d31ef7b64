#include "pairing_card.h"

#include "app/ui/theme/plm_app_mark.h"
#include "app/ui/theme/plm_glass_card.h"
#include "app/ui/theme/plm_rounded_panel.h"
#include "app/ui/theme/plm_spinner.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "app/ui/theme/wrap_row_layout.h"
#include "qr_code_view.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace palimo::app {

namespace {

constexpr int kSidePadding = 32;
constexpr int kNarrowestSidePadding = 16;
// Between the QR code and the white tile's edge.
constexpr int kTileMargin = 8;

// The widest the failure line asks to be before it wraps.
constexpr int kErrorTextWidth = 440;

/// The vertical room between the card's parts: roomy where the place has the
/// height for it, compact where it has not, and in between as far as needed.
struct Spacing {
    int column; // between the parts of the column
    int top;    // inside the glass card, above and below the column
    int bottom;
    int qrTop;     // above the QR code's tile
    int qrText;    // between the tile and its two lines
    int qrLines;   // between those lines
    int waiting;   // above and below the waiting block
    int onlineTop; // above the address box
    int onlineGap; // between the address box and the action row
};

constexpr Spacing kRoomy{12, 30, 26, 8, 14, 6, 8, 6, 14};
constexpr Spacing kCompact{4, 16, 14, 0, 4, 2, 0, 0, 6};

/// The spacing `tightness` of the way from roomy (0) to compact (1).
Spacing spacingAt(double tightness)
{
    auto at = [tightness](int roomy, int compact) {
        return static_cast<int>(std::lround(roomy + tightness * (compact - roomy)));
    };
    return {at(kRoomy.column, kCompact.column),      at(kRoomy.top, kCompact.top),
            at(kRoomy.bottom, kCompact.bottom),      at(kRoomy.qrTop, kCompact.qrTop),
            at(kRoomy.qrText, kCompact.qrText),      at(kRoomy.qrLines, kCompact.qrLines),
            at(kRoomy.waiting, kCompact.waiting),    at(kRoomy.onlineTop, kCompact.onlineTop),
            at(kRoomy.onlineGap, kCompact.onlineGap)};
}

} // namespace

PairingCard::PairingCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PairingCard"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *card = new QWidget;
    _content = card;
    _glass =
        new PlmGlassCard(card, QMargins(kSidePadding, kRoomy.top, kSidePadding, kRoomy.bottom), 24, kMaxWidth, this);
    // The side padding gives way before the QR code has to.
    _glass->setNarrowestSidePadding(kNarrowestSidePadding, QrCodeView::kSide + 2 * kTileMargin);

    // Every part takes the column's width, so that a text wraps at the width
    // it is drawn at; the parts of a fixed size are centred in it.
    _column = new QVBoxLayout(card);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(kRoomy.column);

    _column->addWidget(new PlmAppMark(68, card), 0, Qt::AlignHCenter);
    QLabel *title = kit::text(QStringLiteral("Palimo"), 27, true, kit::onSurface(), card);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::ExtraBold);
    title->setFont(titleFont);
    _column->addWidget(title, 0, Qt::AlignHCenter);
    _column->addWidget(
        kit::wrappedText(QStringLiteral("Secure Android screen mirroring"), 14, false, kit::kGrey, card));
    _pill = new PlmStatusPill(QStringLiteral("STARTING RECEIVER"), kit::kAmber, QStringLiteral("sync"), card);
    _pill->setObjectName(QStringLiteral("receiverPill"));
    _column->addWidget(_pill, 0, Qt::AlignHCenter);

    // The last failure, in the error colour, until a phone is accepted.
    _errorText = kit::wrappedText(QString(), 14, true, kit::kRose, card, kErrorTextWidth);
    _errorText->setObjectName(QStringLiteral("lastError"));
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _column->addWidget(_errorText);

    // Middle block: one of three, chosen in setModel.
    _qrBlock = new QWidget(card);
    _qrColumn = new QVBoxLayout(_qrBlock);
    _qrColumn->setContentsMargins(0, kRoomy.qrTop, 0, 0);
    _qrColumn->setSpacing(kRoomy.qrText);
    auto *tile = new PlmRoundedPanel(plm_colors::kWhite, 22, std::nullopt, _qrBlock);
    tile->setObjectName(QStringLiteral("qrTile"));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(kTileMargin, kTileMargin, kTileMargin, kTileMargin);
    _qr = new QrCodeView(tile);
    tileLayout->addWidget(_qr);
    auto *glow = new QGraphicsDropShadowEffect(tile);
    QColor glowColour = kit::kViolet;
    glowColour.setAlphaF(0.55);
    glow->setColor(glowColour);
    glow->setBlurRadius(36);
    glow->setOffset(0, 0);
    tile->setGraphicsEffect(glow);
    _qrColumn->addWidget(tile, 0, Qt::AlignHCenter);
    _qrTexts = new QVBoxLayout;
    _qrTexts->setSpacing(kRoomy.qrLines);
    _qrTexts->addWidget(
        kit::wrappedText(QStringLiteral("Scan with Palimo on Android"), 17, true, kit::onSurface(), _qrBlock));
    _qrTexts->addWidget(kit::wrappedText(QStringLiteral("Secure one-time QR \u2022 refreshes every 5 minutes"), 13,
                                         false, kit::kGrey, _qrBlock));
    _qrColumn->addLayout(_qrTexts);
    _column->addWidget(_qrBlock);

    _waitingBlock = new QWidget(card);
    _waitingColumn = new QVBoxLayout(_waitingBlock);
    _waitingColumn->setContentsMargins(0, kRoomy.waiting, 0, kRoomy.waiting);
    _waitingColumn->addWidget(kit::icon(QStringLiteral("devices"), 64, kit::kViolet, _waitingBlock), 0,
                              Qt::AlignHCenter);
    _waitingColumn->addWidget(kit::wrappedText(QStringLiteral("Waiting for a paired Android device"), 18, true,
                                               kit::onSurface(), _waitingBlock));
    _column->addWidget(_waitingBlock);

    _spinner = new PlmSpinner(card);
    _spinner->setObjectName(QStringLiteral("startingSpinner"));
    _column->addWidget(_spinner, 0, Qt::AlignHCenter);
    // In the spinner's place once the start-up has failed.
    _tryAgainButton = kit::filledButton(QStringLiteral("Try again"), QStringLiteral("refresh"), card);
    _tryAgainButton->setObjectName(QStringLiteral("tryAgain"));
    _column->addWidget(_tryAgainButton, 0, Qt::AlignHCenter);

    // Address box and action row: only while online.
    _onlineBlock = new QWidget(card);
    _onlineColumn = new QVBoxLayout(_onlineBlock);
    _onlineColumn->setContentsMargins(0, kRoomy.onlineTop, 0, 0);
    _onlineColumn->setSpacing(kRoomy.onlineGap);
    QFrame *addressBox = kit::tile(QStringLiteral("addressBox"), kit::TileKind::Value, _onlineBlock);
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
    _address->setStyleSheet(kit::textColour(kit::onSurface()) + QStringLiteral("background:transparent;"));
    _address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addressRow->addWidget(_address);
    _onlineColumn->addWidget(addressBox, 0, Qt::AlignHCenter);
    _discoveryNote =
        kit::wrappedText(QStringLiteral("Not discoverable on the network: connect with the QR code or USB"), 13, false,
                         kit::kAmber, _onlineBlock, kErrorTextWidth);
    _discoveryNote->setObjectName(QStringLiteral("discoveryNote"));
    _onlineColumn->addWidget(_discoveryNote);

    auto *actions = new QWidget(_onlineBlock);
    _actionRow = new WrapRowLayout(actions, 10);
    _usbButton = kit::filledButton(QStringLiteral("Connect with USB"), QStringLiteral("usb"), actions);
    _pairedDevicesButton = kit::outlinedButton(QStringLiteral("Paired devices"), QStringLiteral("devices"), actions);
    _pairNewButton = kit::outlinedButton(QStringLiteral("Pair new"), QStringLiteral("devices"), actions);
    _actionRow->addWidget(_usbButton);
    _actionRow->addWidget(_pairedDevicesButton);
    _actionRow->addWidget(_pairNewButton);
    _onlineColumn->addWidget(actions);
    _column->addWidget(_onlineBlock);

    connect(_tryAgainButton, &QPushButton::clicked, this, &PairingCard::tryAgainClicked);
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
    const bool failed = !model.online && model.startFailure.has_value();
    if (model.online)
        _pill->set(QStringLiteral("RECEIVER ONLINE"), kit::kTeal, QStringLiteral("lock"));
    else if (failed)
        _pill->set(QStringLiteral("RECEIVER NOT STARTED"), kit::kRose, QStringLiteral("sync_problem"));
    else
        _pill->set(QStringLiteral("STARTING RECEIVER"), kit::kAmber, QStringLiteral("sync"));

    const std::optional<QString> &error = failed ? model.startFailure : model.lastError;
    _errorText->setText(error.value_or(QString()));
    _errorText->setVisible(error.has_value());

    const bool qr = model.online && model.showPairingQr;
    if (qr)
        _qr->setData(model.qrData);
    _qrBlock->setVisible(qr);
    _waitingBlock->setVisible(model.online && !model.showPairingQr);
    _spinner->setVisible(!model.online && !failed);
    _tryAgainButton->setVisible(failed);

    _onlineBlock->setVisible(model.online);
    _address->setText(model.localIp + QLatin1Char(':') + QString::number(model.port));
    _discoveryNote->setVisible(model.discoveryUnavailable);
    kit::setButtonLabel(_usbButton, model.usbSetupOpening ? QStringLiteral("Looking for USB devices…")
                                                          : QStringLiteral("Connect with USB"));
    _usbButton->setEnabled(!model.usbSetupOpening);
    _pairedDevicesButton->setVisible(model.showPairingQr);
    _pairNewButton->setVisible(!model.showPairingQr);
    _actionRow->invalidate();
    // The glass card sizes itself from its content, which has just changed.
    _content->layout()->activate();
    _glass->updateGeometry();
    fit();
    updateGeometry();
}

int PairingCard::spacingHeight(double tightness) const
{
    const Spacing spacing = spacingAt(tightness);
    int parts = 0;
    for (int i = 0; i < _column->count(); ++i)
        if (QWidget *part = _column->itemAt(i)->widget(); part && !part->isHidden())
            ++parts;
    int height = std::max(0, parts - 1) * spacing.column + spacing.top + spacing.bottom;
    if (!_qrBlock->isHidden())
        height += spacing.qrTop + spacing.qrText + spacing.qrLines;
    if (!_waitingBlock->isHidden())
        height += 2 * spacing.waiting;
    if (!_onlineBlock->isHidden())
        height += spacing.onlineTop + spacing.onlineGap * (_discoveryNote->isHidden() ? 1 : 2);
    return height;
}

int PairingCard::glassWidth(int width) const
{
    return std::min(width, _glass->sizeHint().width());
}

int PairingCard::widestQrSide(int glassWidth) const
{
    return std::clamp(_glass->childWidthFor(glassWidth) - 2 * kTileMargin, 0, int(QrCodeView::kSide));
}

int PairingCard::glassHeight(int glassWidth, double tightness, int qrSide) const
{
    // The layouts answer for the spacing and QR side in use; the others differ
    // from it by what they add or take away, since no text's width depends on them.
    int height = _glass->heightForWidth(glassWidth) - spacingHeight(_tightness) + spacingHeight(tightness);
    if (!_qrBlock->isHidden())
        height += qrSide - _qr->side();
    return height;
}

QSize PairingCard::sizeHint() const
{
    const int width = _glass->sizeHint().width();
    return {width, glassHeight(width, 0, widestQrSide(width))};
}

QSize PairingCard::minimumSizeHint() const
{
    const int width = _glass->minimumSizeHint().width();
    return {width, heightForWidth(width)};
}

int PairingCard::heightForWidth(int width) const
{
    const int glass = glassWidth(width);
    return glassHeight(glass, 1, std::min(int(QrCodeView::kSmallestSide), widestQrSide(glass)));
}

void PairingCard::applySpacing(double tightness)
{
    const Spacing spacing = spacingAt(tightness);
    _tightness = tightness;
    // Each setter below leaves its layout alone when the value stays.
    if (_column->spacing() != spacing.column)
        _column->setSpacing(spacing.column);
    const QMargins padding = _glass->padding();
    _glass->setPadding(QMargins(padding.left(), spacing.top, padding.right(), spacing.bottom));
    _qrColumn->setContentsMargins(0, spacing.qrTop, 0, 0);
    if (_qrColumn->spacing() != spacing.qrText)
        _qrColumn->setSpacing(spacing.qrText);
    if (_qrTexts->spacing() != spacing.qrLines)
        _qrTexts->setSpacing(spacing.qrLines);
    _waitingColumn->setContentsMargins(0, spacing.waiting, 0, spacing.waiting);
    _onlineColumn->setContentsMargins(0, spacing.onlineTop, 0, 0);
    if (_onlineColumn->spacing() != spacing.onlineGap)
        _onlineColumn->setSpacing(spacing.onlineGap);
}

void PairingCard::fit()
{
    if (width() <= 0 || height() <= 0)
        return;
    const int glass = glassWidth(width());
    const int widest = widestQrSide(glass);
    // The roomy card where it fits; else the spacing tightens as far as the
    // height needs, and past compact the QR code takes what is left.
    double tightness = 0;
    int qrSide = widest;
    const int roomy = glassHeight(glass, 0, widest);
    if (roomy > height()) {
        const int compact = glassHeight(glass, 1, widest);
        tightness = compact >= height() ? 1.0 : double(roomy - height()) / (roomy - compact);
        // Spacings are whole pixels: a little tighter where their rounding
        // falls short, and what is over once compact comes off the code.
        while (tightness < 1 && glassHeight(glass, tightness, widest) > height())
            tightness = std::min(1.0, tightness + 1.0 / 32);
        const int over = glassHeight(glass, tightness, widest) - height();
        qrSide = std::max(std::min(int(QrCodeView::kSmallestSide), widest), widest - std::max(0, over));
    }
    applySpacing(tightness);
    _qr->setSide(qrSide);
    _content->layout()->activate();
    const int glassHeight = _glass->heightForWidth(glass);
    _glass->setGeometry((width() - glass) / 2, std::max(0, (height() - glassHeight) / 2), glass, glassHeight);
}

bool PairingCard::event(QEvent *event)
{
    // The glass card asks for a new place when its content changed size.
    if (event->type() == QEvent::LayoutRequest) {
        fit();
        updateGeometry();
    }
    return QWidget::event(event);
}

void PairingCard::resizeEvent(QResizeEvent *)
{
    fit();
}

QString PairingCard::lastErrorText() const
{
    return _errorText->isVisibleTo(this) ? _errorText->text() : QString();
}

QString PairingCard::discoveryNoteText() const
{
    return _discoveryNote->isVisibleTo(this) ? _discoveryNote->text() : QString();
}

QString PairingCard::addressText() const
{
    return _address->text();
}

} // namespace palimo::app
