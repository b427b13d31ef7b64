#include "paired_devices_dialog.h"

#include "app/main/detached_task.h"
#include "app/main/lifetime_token.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_widget_kit.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace palimo::app {

namespace {

class PairedDevicesList : public QWidget {
public:
    PairedDevicesList(SecurePairingManager &pairing, PairedDevicesHooks hooks, QWidget *parent)
        : QWidget(parent), _pairing(pairing), _hooks(std::move(hooks)), _rows(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("pairedDevicesList"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        _rows->setContentsMargins(0, 0, 0, 0);
        _rows->setSpacing(8);
        rebuild();
    }

    /// 420 points wide where the window has room; narrower it elides the ids.
    QSize sizeHint() const override { return {kWidth, QWidget::sizeHint().height()}; }

    void rebuild()
    {
        while (QLayoutItem *item = _rows->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                // Out of the dialog at once; deleted later, as its button may be the one being clicked.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        const PairedDeviceMap devices = _pairing.pairedDevices();
        if (devices.empty()) {
            auto *empty = new QWidget(this);
            auto *column = new QVBoxLayout(empty);
            column->setContentsMargins(0, 12, 0, 12);
            // The icon has its own size: without an alignment the column puts it on the left.
            column->addWidget(kit::icon(QStringLiteral("phonelink_erase"), 54, kit::kGrey, empty), 0, Qt::AlignHCenter);
            QLabel *text = kit::text(QStringLiteral("No Android devices are paired."), 14, false, kit::kGrey, empty);
            text->setObjectName(QStringLiteral("noDevicesText"));
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
            _rows->addWidget(empty);
        }
        for (const auto &[deviceId, credential] : devices)
            _rows->addWidget(tile(deviceId));
        updateGeometry();
        OverlayDialog::relayoutAround(this);
    }

private:
    QWidget *tile(const QString &deviceId)
    {
        QFrame *box = kit::tile(QStringLiteral("deviceTile"), kit::TileKind::Listed, this);
        box->setProperty("deviceId", deviceId);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 6, 6, 6);
        row->setSpacing(12);
        row->addWidget(kit::icon(QStringLiteral("smartphone"), 24, kit::kTeal, box));
        QLabel *title = kit::elidedText(deviceId, 14, true, kit::onSurface(), box);
        title->setObjectName(QStringLiteral("deviceId"));
        title->setTextInteractionFlags(Qt::NoTextInteraction);
        row->addWidget(title, 1);
        QPushButton *forget = kit::iconButton(QStringLiteral("delete"), QStringLiteral("Forget device"), box);
        kit::setIconButtonGlyph(forget, QStringLiteral("delete"), kit::kRose);
        forget->setObjectName(QStringLiteral("forgetDevice"));
        QObject::connect(forget, &QPushButton::clicked, this,
                         [this, deviceId] { runDetached(forgetDevice(deviceId), QStringLiteral("Forget device")); });
        row->addWidget(forget);
        return box;
    }

    QCoro::Task<> forgetDevice(QString deviceId)
    {
        const LifetimeToken::Watch alive = _lifetime.watch();
        SecurePairingManager &pairing = _pairing;
        PairedDevicesHooks hooks = _hooks;
        co_await pairing.forget(deviceId);
        if (alive)
            rebuild();
        if (hooks.screenShown()) {
            pairing.rotatePairingQr();
            hooks.showPairingQr();
        }
    }

    static constexpr int kWidth = 420;

    SecurePairingManager &_pairing;
    PairedDevicesHooks _hooks;
    QVBoxLayout *_rows;
    LifetimeToken _lifetime;
};

} // namespace

QCoro::Task<> showPairingDevices(QPointer<QWidget> screen, SecurePairingManager &pairing, PairedDevicesHooks hooks)
{
    if (!screen)
        co_return;
    auto *dialog = new OverlayDialog(screen, QStringLiteral("devices"), QStringLiteral("Paired devices"),
                                     /*barrierDismissible=*/true);
    dialog->setObjectName(QStringLiteral("PairedDevicesDialog"));
    QWidget *panel = dialog->panel();
    dialog->content()->addWidget(new PairedDevicesList(pairing, hooks, panel));

    QPushButton *pairNew = kit::textButton(QStringLiteral("Pair New Device"), panel);
    QPushButton *done = kit::textButton(QStringLiteral("Done"), panel);
    QObject::connect(pairNew, &QPushButton::clicked, dialog, [dialog, &pairing, hooks] {
        pairing.rotatePairingQr();
        hooks.showPairingQr();
        dialog->finish(0);
    });
    QObject::connect(done, &QPushButton::clicked, dialog, [dialog] { dialog->finish(0); });
    dialog->addAction(pairNew);
    dialog->addAction(done);
    dialog->open();
    co_await dialogResult(dialog);
}

} // namespace palimo::app
