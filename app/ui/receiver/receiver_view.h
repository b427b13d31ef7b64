#pragma once

#include "app/ui/receiver/receiver_view_model.h"
#include "app/ui/receiver/receiver_view_rules.h"
#include "app/ui/video/video_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedWidget;

namespace palimo::app {

class GlassNotice;
class PlmBackdrop;
class PlmGlassCard;
class RecordingPill;
class ReceiverStateBlock;
class StatsPanel;

/// The receiver's one screen as it is drawn: the content area (live video,
/// pairing card or a state card) under the notices, the stats panel, the
/// reconnect notice, the recording pill and the playback bar. The reconnect
/// notice sits at the bottom, clear of the pairing card, and takes no clicks;
/// the pill lies above it, since it is the control that stops a recording
/// also while the phone is gone. `render` brings every layer up to date from the
/// model and does nothing else. Keys, pointer movement and the pill's click
/// are reported as signals; the screen acts on them.
class ReceiverView : public QWidget {
    Q_OBJECT

public:
    ReceiverView(engine::TextureRegistry &textures, QWidget *parent = nullptr,
                 VideoView::Renderer renderer = VideoView::Renderer::Automatic);
    ~ReceiverView() override;

    void render(const ReceiverViewModel &model);
    /// Brings only the recording pill's text and width up to date from the
    /// model's recorder fields, while the pill is shown; the other layers stay
    /// as the last `render` left them.
    void renderRecordingPill(const ReceiverViewModel &model);

    /// The pairing card shown while no phone is connected (a plain placeholder until set).
    void setPairingCard(QWidget *card);
    /// The playback bar shown while a phone is connected.
    void setPlaybackBar(QWidget *bar);
    /// Asked before a key acts: true while a menu or dialog of the screen is open.
    void setKeysBlocked(std::function<bool()> blocked) { _keysBlocked = std::move(blocked); }

    ReceiverContent content() const { return _content; }
    VideoView &videoView() { return *_video; }
    const ReceiverStateBlock &stateBlock() const { return *_stateBlock; }
    const StatsPanel &statsPanel() const { return *_stats; }
    RecordingPill &recordingPill() const { return *_recordingPill; }
    const GlassNotice &phoneAudioNotice() const { return *_phoneNotice; }
    const GlassNotice &hostAudioNotice() const { return *_hostNotice; }
    /// The reconnect notice (the overlay layer).
    QWidget &reconnectOverlay() const;
    QWidget *playbackBar() const { return _playbackBar; }
    /// How far up from the bottom edge the shown playback bar and the notice
    /// above it reach (0 when neither shows): where a snack bar starts.
    int bottomTaken() const;
    QWidget *pairingCard() const { return _pairingCard; }

Q_SIGNALS:
    void shortcutTriggered(palimo::app::ShortcutIntent intent);
    /// Any pointer movement over the screen.
    void pointerMoved();
    /// The recording pill was pressed: the user stops the recording.
    void stopRecordingClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeLayers();
    void placeRecordingPill();
    bool keysBlocked() const;
    /// The layer with buttons (pairing card, recording pill, playback bar) that holds the keyboard focus, if any.
    QWidget *layerHoldingFocus() const;
    bool handleKey(QKeyEvent *event);

    ReceiverLayers _layers;
    ReceiverContent _content = ReceiverContent::PairingCard;
    VideoView *_video;
    PlmBackdrop *_backdrop;
    QStackedWidget *_pages;
    PlmGlassCard *_stateCard;
    ReceiverStateBlock *_stateBlock;
    PlmGlassCard *_errorCard;
    ReceiverStateBlock *_errorBlock;
    QScrollArea *_pairingScroll;
    QWidget *_pairingPage;
    QPointer<QWidget> _pairingCard;
    GlassNotice *_phoneNotice;
    GlassNotice *_hostNotice;
    StatsPanel *_stats;
    RecordingPill *_recordingPill;
    GlassNotice *_reconnectNotice;
    QPointer<QWidget> _playbackBar;
    std::function<bool()> _keysBlocked;
};

} // namespace palimo::app
