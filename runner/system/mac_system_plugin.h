#pragma once

#include "engine/plugin_registrar.h"

#include <QPointer>
#include <QWidget>

namespace palimo::runner {

class MacSystemPlugin {
public:
    static void registerWith(engine::PluginRegistrar &registrar, QWidget *window);
};

} // namespace palimo::runner
