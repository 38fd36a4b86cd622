#include "app/subsystem_seams.h"

#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "app/gfx_wiring.h"
