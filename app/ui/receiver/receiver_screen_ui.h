#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace palimo::app {

class PairingApprovalRequest;

/// What the receiver screen's state asks of the widgets that show it: the
/// dialogs and the snack bar. The screen's widget implements it; tests give a
/// fake. Main thread only; nothing here may block (dialogs are shown
/// non-modally to the event loop and answer later).
class ReceiverScreenUi {
public:
    virtual ~ReceiverScreenUi() = default;

    /// Opens the approval dialog for `request`; the dialog answers it with
    /// `approve` or `reject` when the user closes it. Called only while the
    /// screen is attached.
    virtual void showPairingApproval(std::shared_ptr<PairingApprovalRequest> request) = 0;
    /// The paired-devices dialog; completes when it is closed.
    virtual QCoro::Task<> showPairingDevices() = 0;
    /// The USB setup dialog; completes when it is closed.
    virtual QCoro::Task<> showUsbSetup() = 0;
    /// A floating snack bar without an action that disappears by itself.
    virtual void showSnackBar(const QString &text) = 0;
};

} // namespace palimo::app
