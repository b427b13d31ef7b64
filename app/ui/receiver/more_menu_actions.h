#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace palimo::app {

class ReceiverViewState;

/// Carries out a more-menu choice: changes the state, stores the setting and
/// calls the phone or the host, each step awaited; a failing step ends it
/// there and what was done stays. Unknown values do nothing.
QCoro::Task<> handleMoreAction(ReceiverViewState &state, QString value);

/// The menu's life on the state: open keeps the bar up; a close without a
/// choice arms the hide timer; a choice runs its action, then arms it.
void moreMenuOpened(ReceiverViewState &state);
void moreMenuClosedWithoutChoice(ReceiverViewState &state);
QCoro::Task<> moreMenuChosen(ReceiverViewState &state, QString value);

/// Record button: stops a running or waiting recording, else starts one and
/// then asks the phone for a key frame.
QCoro::Task<> toggleRecording(ReceiverViewState &state);
/// Recording pill: stops a running or waiting recording, with or without a
/// phone; never starts one (a click that meets an ended recording does nothing).
QCoro::Task<> stopRecording(ReceiverViewState &state);
/// Screenshot button: saves the latest frame and, while the screen is shown,
/// tells the path in a snack bar.
QCoro::Task<> saveScreenshot(ReceiverViewState &state);

} // namespace palimo::app
