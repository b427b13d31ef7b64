#pragma once

#include "app/security/pairing_approval_request.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace palimo::app {

/// Asks the user whether the phone of `request` may pair: its name, the
/// safety words to compare, "Reject" and "Approve". These two buttons close
/// it, and so does the request's end without them (its time-out, or its phone
/// going away), which `tell` then reports in a short notice. Completes once
/// the request is answered: approved for "Approve", rejected otherwise, and
/// at once rejected when `screen` is gone.
QCoro::Task<> showPairingApproval(QPointer<QWidget> screen, std::shared_ptr<PairingApprovalRequest> request,
                                  std::function<void(const QString &)> tell = {});

/// The notice for a request that ended without the user's answer; empty for one the user answered.
QString approvalEndedText(const PairingApprovalRequest &request);

} // namespace palimo::app
