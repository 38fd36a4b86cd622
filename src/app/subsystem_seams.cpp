#include "app/subsystem_seams.h"

#include "world/event.h"
#include "world/event_dispatch.h"
#include "app/gfx_wiring.h"
#include "world/instance.h"
