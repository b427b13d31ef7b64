#pragma once

#include "binary_messenger.h"
#include "texture_registry.h"

class QWidget;

namespace palimo::engine {

/// What the engine gives App when it starts it: the App end of the messenger
/// and the texture registry from which App's texture views pull frames.
struct AppContext {
    BinaryMessenger &messenger;
    TextureRegistry &textures;
};

/// The entry App exports (C linkage, so the engine can find it by name in the
/// loaded library). Returns App's root widget, which the engine view adopts.
using AppEntryFunction = QWidget *(*)(AppContext &context);

inline constexpr const char *kAppEntrySymbol = "palimo_app_entry";

} // namespace palimo::engine
