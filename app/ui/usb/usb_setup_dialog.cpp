#include "usb_setup_dialog.h"

#include "app/main/detached_task.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "app/ui/theme/wrap_row_layout.h"
#include "usb_setup_rules.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace palimo::app {

namespace {

/// Refreshes the list; the host's reason has already reached the client's state.
QCoro::Task<> refreshIgnoringHostErrors(UsbTransportController &usb)
{
    try {
        co_await usb.refreshDevices();
    } catch (const ChannelCallError &) {
    }
}

QCoro::Task<> chooseAdb(UsbTransportController &usb)
{
    bool chosen = false;
    try {
        chosen = co_await usb.chooseAdb();
    } catch (const ChannelCallError &) {
        // The host refused the file: nothing changes and nothing is said.
        co_return;
    }
    if (chosen)
        co_await refreshIgnoringHostErrors(usb);
}

// With no browser to open the download page, the user learns its address.
QCoro::Task<> openPlatformTools(UsbTransportController &usb, std::function<void(const QString &)> tell)
{
    const engine::MethodResult result = co_await usb.openPlatformTools();
    if (result.isError() && result.errorCode == "browserUnavailable" && tell)
        tell(QStringLiteral("Could not open a web browser. Download Platform Tools from ") +
             QString::fromStdString(result.errorDetails.isString() ? result.errorDetails.asString()
                                                                   : result.errorMessage));
}

QCoro::Task<> useDevice(UsbTransportController &usb, UsbSetupHooks hooks, QString serial)
{
    const std::optional<int> port = hooks.listenerPort();
    if (!port)
        co_return;
    const QString link = hooks.pairingUri();
    try {
        co_await usb.start(serial, *port, link);
    } catch (const ChannelCallError &) {
        // Shown through the client's state and message.
    }
}

class UsbSetupContent : public QWidget {
public:
    UsbSetupContent(UsbTransportController &usb, UsbSetupHooks hooks, QPushButton *refresh, QPushButton *stop,
                    QWidget *parent)
        : QWidget(parent), _usb(usb), _hooks(std::move(hooks)), _refresh(refresh), _stop(stop),
          _column(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("usbSetupContent"));
        _column->setContentsMargins(0, 0, 0, 0);
        _column->setSpacing(12);
        _listener = _usb.addListener([this] { rebuild(); });
        rebuild();
    }
    ~UsbSetupContent() override { _usb.removeListener(_listener); }

    /// 480 points wide where the window has room; narrower it elides names and serials.
    QSize sizeHint() const override { return {kWidth, QWidget::sizeHint().height()}; }

    void rebuild()
    {
        while (QLayoutItem *item = _column->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                // Out of the dialog at once; deleted later, as its button may be the one being clicked.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        const UsbPill pill = usbPill(_usb.adbPath(), _usb.state());
        auto *pillWidget = new PlmStatusPill(pill.text, pill.color, pill.icon, this);
        pillWidget->setObjectName(QStringLiteral("usbPill"));
        _column->addWidget(pillWidget, 0, Qt::AlignLeft);

        if (!_usb.adbPath())
            addPlatformToolsBody();
        else
            addDevicesBody();

        _refresh->setVisible(_usb.adbPath().has_value());
        _stop->setVisible(usbShowsStop(_usb.state()));
        relayout();
    }

private:
    void addPlatformToolsBody()
    {
        QLabel *body = kit::text(
            QStringLiteral("Android SDK Platform Tools is required. Install it, then choose the adb executable."), 14,
            false, kit::kGrey, this);
        body->setObjectName(QStringLiteral("usbBody"));
        body->setWordWrap(true);
        _column->addWidget(body);
        auto *buttons = new QWidget(this);
        // Side by side where they fit, one under the other in a narrow window.
        auto *row = new WrapRowLayout(buttons, 10);
        row->setAlignment(Qt::AlignLeft);
        QPushButton *download = kit::outlinedButton(QStringLiteral("Download Platform Tools"), {}, buttons);
        QPushButton *choose = kit::filledButton(QStringLiteral("Choose ADB"), {}, buttons);
        UsbTransportController &usb = _usb;
        QObject::connect(download, &QPushButton::clicked, buttons, [&usb, tell = _hooks.tell] {
            runDetached(openPlatformTools(usb, tell), QStringLiteral("Download Platform Tools"));
        });
        QObject::connect(choose, &QPushButton::clicked, buttons,
                         [&usb] { runDetached(chooseAdb(usb), QStringLiteral("Choose ADB")); });
        row->addWidget(download);
        row->addWidget(choose);
        _column->addWidget(buttons);
    }

    void addDevicesBody()
    {
        QLabel *body = kit::text(usbBodyText(_usb.state(), _usb.message()), 14, false, kit::kGrey, this);
        body->setObjectName(QStringLiteral("usbBody"));
        body->setWordWrap(true);
        _column->addWidget(body);
        for (const UsbDevice &device : _usb.devices())
            _column->addWidget(tile(device));
    }

    QWidget *tile(const UsbDevice &device)
    {
        QFrame *box = kit::tile(QStringLiteral("usbDeviceTile"), kit::TileKind::Listed, this);
        box->setProperty("serial", device.serial());
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 8, 10, 8);
        row->setSpacing(12);
        QWidget *glyph =
            kit::icon(device.authorized() ? QStringLiteral("smartphone") : QStringLiteral("phonelink_erase"), 26,
                      device.authorized() ? kit::kTeal : kit::kGrey, box);
        glyph->setObjectName(QStringLiteral("deviceIcon"));
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = kit::elidedText(device.name(), 14, true, kit::onSurface(), box);
        title->setObjectName(QStringLiteral("deviceName"));
        QLabel *subtitle = kit::elidedText(usbDeviceSubtitle(device), 12, false, kit::kGrey, box);
        subtitle->setObjectName(QStringLiteral("deviceSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        QPushButton *use = kit::filledButton(QStringLiteral("Use USB"), {}, box);
        use->setObjectName(QStringLiteral("useUsb"));
        use->setEnabled(usbCanUseDevice(device, _usb.state()));
        UsbTransportController &usb = _usb;
        UsbSetupHooks hooks = _hooks;
        const QString serial = device.serial();
        QObject::connect(use, &QPushButton::clicked, box, [&usb, hooks, serial] {
            runDetached(useDevice(usb, hooks, serial), QStringLiteral("Use USB"));
        });
        row->addWidget(use);
        return box;
    }

    void relayout()
    {
        updateGeometry();
        OverlayDialog::relayoutAround(this);
    }

    static constexpr int kWidth = 480;

    UsbTransportController &_usb;
    UsbSetupHooks _hooks;
    QPushButton *_refresh;
    QPushButton *_stop;
    QVBoxLayout *_column;
    ChangeNotifier::ListenerId _listener = 0;
};

} // namespace

QCoro::Task<> showUsbSetup(QPointer<QWidget> screen, UsbTransportController &usb, UsbSetupHooks hooks)
{
    if (usb.adbPath())
        co_await refreshIgnoringHostErrors(usb);
    if (!screen || !hooks.screenShown())
        co_return;

    auto *dialog =
        new OverlayDialog(screen, QStringLiteral("usb"), QStringLiteral("USB connection"), /*barrierDismissible=*/true);
    dialog->setObjectName(QStringLiteral("UsbSetupDialog"));
    QWidget *panel = dialog->panel();
    QPushButton *refresh = kit::textButton(QStringLiteral("Refresh"), panel);
    QPushButton *stop = kit::textButton(QStringLiteral("Stop USB"), panel);
    QPushButton *done = kit::filledButton(QStringLiteral("Done"), {}, panel);
    dialog->content()->addWidget(new UsbSetupContent(usb, hooks, refresh, stop, panel));
    QObject::connect(refresh, &QPushButton::clicked, dialog,
                     [&usb] { runDetached(refreshIgnoringHostErrors(usb), QStringLiteral("Refresh USB devices")); });
    QObject::connect(stop, &QPushButton::clicked, dialog, [&usb] {
        runDetached([](UsbTransportController &u) -> QCoro::Task<> { co_await u.stop(); }(usb),
                    QStringLiteral("Stop USB"));
    });
    QObject::connect(done, &QPushButton::clicked, dialog, [dialog] { dialog->finish(0); });
    dialog->addAction(refresh);
    dialog->addAction(stop);
    dialog->addAction(done);
    dialog->open();
    if (hooks.opened)
        hooks.opened();
    co_await dialogResult(dialog);
}

} // namespace palimo::app
