#include "runner/subsystem_seams.h"

#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/gfx_wiring.h"
#include "runner/instance.h"
