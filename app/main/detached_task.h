#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace palimo::app {

/// Lets `task` run to its end with nobody awaiting it (QCoro tasks start at
/// once and outlive their handle). A failure is logged as "<what>: <error>"
/// instead of being lost.
void runDetached(QCoro::Task<> task, QString what);

} // namespace palimo::app
