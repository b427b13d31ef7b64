#include "engine/app_entry.h"
#include "app/ui/shell/palimo_app.h"

extern "C" __attribute__((visibility("default"))) QWidget *palimo_app_entry(palimo::engine::AppContext &context)
{
    return new palimo::app::PalimoApp(context);
}
