/*
 * Set-up points the global call log at the test's own vector, so device calls caused by built-ins
 * run through Call or CallV can be read back with Calls.
 */
#include "renderer_fixture.h"

#include <cstring>

#include "platform/window/window.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "tests/support/builtin_call.h"

void RendererTest::SetUp() {
  Window_SetHeadless(true);
  GR_Window_Create(width, height, 0x20, "Window Caption Test");
  ASSERT_TRUE(GR_D3D_Init(nullptr, width, height, 0));
  if (startScene) Start_Frame();
  // Attached last, so the log starts without the calls of start-up and the first frame.
  g_GfxCallLog = &log;
}

void RendererTest::TearDown() {
  for (RValue& v : kept) ValueRelease(&v);
  kept.clear();
  g_GfxCallLog = nullptr;
  // With startScene false there may be no scene to end.
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  GR_ReleaseAll();
  GR_D3D_SetVertexBufferMethod(GR_VB_RING);
  GR_Window_Destroy();
}

RValue RendererTest::CallV(const char* name, std::vector<RValue> args) {
  RValue result = CallValue(name, std::move(args));
  // TearDown releases this value, so callers must not release the returned one.
  kept.push_back(result);
  return result;
}

RValue RendererTest::Call(const char* name, std::initializer_list<double> numbers) {
  std::vector<RValue> args;
  for (double d : numbers) args.push_back(::Num(d));
  return CallV(name, std::move(args));
}

std::vector<GfxDeviceCall> RendererTest::Calls(const char* name) const {
  std::vector<GfxDeviceCall> out;
  for (const GfxDeviceCall& c : log)
    if (std::strcmp(c.name, name) == 0) out.push_back(c);
  return out;
}

void RendererTest::Frame() {
  End_Frame(true);
  GR_D3D_RunPendingReset();
  Start_Frame();
}
