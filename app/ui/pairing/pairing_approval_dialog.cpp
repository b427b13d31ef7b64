#include "pairing_approval_dialog.h"

#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_widget_kit.h"

#include "app/ui/theme/plm_status_pill.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace palimo::app {

namespace {

constexpr int kApproved = 1;
constexpr int kRejected = 0;
// The request ended while the dialog waited for the user.
constexpr int kEnded = 2;

// The dialog goes as soon as its request can no longer be answered.
void closeWhenTheRequestEnds(OverlayDialog *dialog, PairingApprovalRequest &request)
{
    request.onAnswer([dialog = QPointer<OverlayDialog>(dialog), &request](bool) {
        if (dialog && request.ending() != PairingApprovalRequest::Ending::answered)
            dialog->finish(kEnded);
    });
}

OverlayDialog *buildApprovalDialog(QWidget *screen, const PairingApprovalRequest &request)
{
    auto *dialog = new OverlayDialog(screen, QStringLiteral("verified_user"), QStringLiteral("Approve Android device?"),
                                     /*barrierDismissible=*/false);
    dialog->setObjectName(QStringLiteral("PairingApprovalDialog"));
    QWidget *panel = dialog->panel();
    QVBoxLayout *content = dialog->content();

    auto *pill = new PlmStatusPill(request.deviceName(), kit::kTeal, QStringLiteral("smartphone"), panel);
    pill->setObjectName(QStringLiteral("deviceNamePill"));
    // The wire sets no limit on the name: the pill cuts it, the tooltip keeps it whole.
    pill->setToolTip(request.deviceName());
    content->addWidget(pill, 0, Qt::AlignLeft);
    QLabel *hint =
        kit::text(QStringLiteral("Confirm these identity words match Android:"), 14, false, kit::kGrey, panel);
    hint->setWordWrap(true);
    content->addWidget(hint);

    auto *wordsBox = new QLabel(request.safetyWords(), panel);
    wordsBox->setObjectName(QStringLiteral("safetyWords"));
    wordsBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    wordsBox->setAlignment(Qt::AlignCenter);
    wordsBox->setWordWrap(true);
    QFont font = wordsBox->font();
    font.setPixelSize(18);
    font.setBold(true);
    wordsBox->setFont(font);
    // 380 points wide where the window has room; narrower, the words wrap.
    wordsBox->setMinimumWidth(0);
    wordsBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wordsBox->setStyleSheet(
        QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:14px;padding:16px;}")
            .arg(cssColor(kit::onSurface()), cssColor(plm_colors::kWell), cssColor(plm_colors::kFieldBorder)));
    content->addWidget(wordsBox);

    QPushButton *reject = kit::textButton(QStringLiteral("Reject"), panel);
    QPushButton *approve = kit::filledButton(QStringLiteral("Approve"), {}, panel);
    QObject::connect(reject, &QPushButton::clicked, dialog, [dialog] { dialog->finish(kRejected); });
    QObject::connect(approve, &QPushButton::clicked, dialog, [dialog] { dialog->finish(kApproved); });
    dialog->addAction(reject);
    dialog->addAction(approve);
    return dialog;
}

} // namespace

QString approvalEndedText(const PairingApprovalRequest &request)
{
    switch (request.ending()) {
    case PairingApprovalRequest::Ending::answered:
        return {};
    case PairingApprovalRequest::Ending::timedOut:
        return QStringLiteral("The pairing request from %1 timed out").arg(request.deviceName());
    case PairingApprovalRequest::Ending::withdrawn:
        return QStringLiteral("%1 disconnected before its pairing was approved").arg(request.deviceName());
    }
    return {};
}

QCoro::Task<> showPairingApproval(QPointer<QWidget> screen, std::shared_ptr<PairingApprovalRequest> request,
                                  std::function<void(const QString &)> tell)
{
    if (!screen) {
        request->reject();
        co_return;
    }
    // A request that ended on its way here gets no dialog, only the word why.
    if (!request->isAnswered()) {
        OverlayDialog *dialog = buildApprovalDialog(screen, *request);
        closeWhenTheRequestEnds(dialog, *request);
        dialog->open();
        const int result = co_await dialogResult(dialog);
        // After a time-out the request is already rejected; a late answer changes nothing.
        if (result == kApproved)
            request->approve();
        else
            request->reject();
    }
    const QString ended = approvalEndedText(*request);
    if (!ended.isEmpty() && tell)
        tell(ended);
}

} // namespace palimo::app
