#pragma once

class QWidget;

namespace palimo::engine {
class EngineViewController;
}

namespace palimo::runner {

class QuitBudget;

/// The host's own plugins, registered on an engine view in a fixed order:
/// decoder, system (given `window`), recorder, USB, each under its class
/// name as registrar key. Main thread, in the turn that created the view.
/// With `quit`, the recorder's finish and the USB tunnel's removal become its
/// steps.
class HostPlugins {
public:
    static void registerWith(engine::EngineViewController &view, QWidget *window, QuitBudget *quit = nullptr);
};

} // namespace palimo::runner
