#pragma once

#include "app/security/pairing_approval_request.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace palimo::app {

/// Asks the user whether the phone of `request` may pair: its name, the
/// safety words to compare, "Reject" and "Approve". Only these two buttons
/// close it. Completes once the request is answered: approved for "Approve",
/// rejected otherwise, and at once rejected when `screen` is gone.
QCoro::Task<> showPairingApproval(QPointer<QWidget> screen, std::shared_ptr<PairingApprovalRequest> request);

} // namespace palimo::app
