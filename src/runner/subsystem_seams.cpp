#include "runner/subsystem_seams.h"

#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/gfx_wiring.h"
#include "runner/instance.h"

void GR_RegisterBuiltinImages() {}
void GR_VertexFormats_Free() {}
void Register3DFunctions() {}
void RegisterVertexBufferFunctions() {}
void RegisterShaderFunctions() {}
void RegisterVertexFormatFunctions() {}

void GR_Draw_Init() {}
void RegisterCameraFunctions() {}
void RegisterGraphicsFunctions() {}
void RegisterLayerFunctions() {}
void GR_Window_FitToRoom() {}
void GR_Effect_Clear() {}
void GR_Text_ResetState() {}
void Layer_RoomEndCleanup() {}
void Text_Free() {}

void DrawRoom(CInstance* activeHead) {
  Runner_ClearFrame();
  // The active list runs from the lowest depth to the highest; the deepest draws first.
  CInstance* last = activeHead;
  while (last && last->next) last = last->next;
  for (CInstance* inst = last; inst;) {
    CInstance* previous = inst->previous;
    if (inst->IsLive() && inst->visible) PerformEvent(inst, inst, inst->object_index, EV_DRAW, 0);
    inst = previous;
  }
}

void Gesture_Quit() {}
void Gamepad_PostDiscovered() {}
void InitGamepadFunctions() {}

void RegisterInteractionFunctions() {}
void RegisterPushFunctions() {}
void RegisterWin8Functions() {}

void PlatformServices_Update() {}
void Sockets_Poll() {}
void Steam_RunCallbacks() {}
void PlatformServices_PollCallbacks() {}
void Http_PollWorkers() {}
bool Extension_Initialise() { return true; }
bool Extension_Finalise() { return true; }
void PlatformServices_Shutdown() {}
void Sockets_Shutdown() {}
void Steam_Shutdown() {}
void RegisterNetworkingFunctions() {}
void RegisterSteamFunctions() {}
void RegisterPlatformServiceFunctions() {}

void Particle_Reset() {}
void Particle_CreateShapeTextures() {}
void ParticleSystem_UpdateAll() {}
void ParticleSystem_RoomEnd() {}
void Particle_Shutdown() {}
void Motion_GridFreeAll() {}
void RegisterParticleFunctions() {}
void RegisterPhysicsFunctions() {}

void VM_Init() {}
void VM_Shutdown() {}
void Debug_InitHook() {}
void CProfiler_Free() {}
