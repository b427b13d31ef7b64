#pragma once

// awaitTask lives with the other event-loop waits; this name stays until the
// discovery test includes event_loop.h itself.
#include "tests/support/event_loop.h"
