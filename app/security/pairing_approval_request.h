#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace palimo::app {

/// One pending question to the user: may this phone pair? The first answer
/// wins; later `approve` or `reject` calls change nothing. Shared between the
/// pairing manager (which waits for the answer, and rejects on time-out) and
/// the approval dialog (which answers). Main thread only.
class PairingApprovalRequest {
public:
    /// How the request was answered: by the user, or for want of an answer.
    enum class Ending { answered, timedOut, withdrawn };

    PairingApprovalRequest(QString deviceName, QString safetyWords);
    PairingApprovalRequest(const PairingApprovalRequest &) = delete;
    PairingApprovalRequest &operator=(const PairingApprovalRequest &) = delete;

    /// The phone's name, or "Android device" when it gave none.
    const QString &deviceName() const { return _deviceName; }
    /// The four safety words of this receiver's fingerprint.
    const QString &safetyWords() const { return _safetyWords; }

    void approve() { _complete(true, Ending::answered); }
    void reject() { _complete(false, Ending::answered); }
    /// Rejects it because the time for an answer is up.
    void timeOut() { _complete(false, Ending::timedOut); }
    /// Rejects it because the phone that asked has gone.
    void withdraw() { _complete(false, Ending::withdrawn); }

    bool isAnswered() const { return _answer.has_value(); }
    /// true approved, false rejected, none while pending.
    std::optional<bool> answer() const { return _answer; }
    /// How the first answer came; `answered` while pending.
    Ending ending() const { return _ending; }

    /// Calls `callback` once with the answer: at once when already answered,
    /// else synchronously inside the first `approve`/`reject`.
    void onAnswer(std::function<void(bool)> callback);

private:
    void _complete(bool approved, Ending ending);

    QString _deviceName;
    QString _safetyWords;
    std::optional<bool> _answer;
    Ending _ending = Ending::answered;
    std::vector<std::function<void(bool)>> _onAnswer;
};

} // namespace palimo::app
