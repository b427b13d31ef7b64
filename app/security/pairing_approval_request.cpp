#include "pairing_approval_request.h"

namespace palimo::app {

PairingApprovalRequest::PairingApprovalRequest(QString deviceName, QString safetyWords)
    : _deviceName(std::move(deviceName)), _safetyWords(std::move(safetyWords))
{}

void PairingApprovalRequest::onAnswer(std::function<void(bool)> callback)
{
    if (_answer) {
        callback(*_answer);
        return;
    }
    _onAnswer.push_back(std::move(callback));
}

void PairingApprovalRequest::_complete(bool approved, Ending ending)
{
    if (_answer)
        return;
    _answer = approved;
    _ending = ending;
    for (auto &callback : std::exchange(_onAnswer, {}))
        callback(approved);
}

} // namespace palimo::app
