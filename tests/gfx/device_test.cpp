// Behaviour of the device: creation and caps, reset and present, states, resources and their
// reference counts, the pixel rules the renderer relies on, and refusal of bad calls.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gfx/gfx_test_util.h"

namespace gfxtest {
namespace {

// Builds sixteen opaque texels that all differ, so that a wrong texel or a filtered mix shows up
// as a wrong value. Red climbs by 0x10 per texel while green falls by as much: texel 0 is
// 0xFF00FF33, texel 5 is 0xFF50AF33 and texel 15 is 0xFFF00F33.
std::vector<uint32_t> Distinct4x4() {
  std::vector<uint32_t> p(16);
  for (int i = 0; i < 16; i++)
    p[(size_t)i] = 0xFF000000u | (uint32_t)(i * 0x10) << 16 | (uint32_t)(255 - i * 0x10) << 8 | 0x33;
  return p;
}

// The valid starting point for device creation and reset: tests change one field of it at a time.
// The braces zero the fields not set here, so multisampling is off unless a case turns it on. The
// automatic depth buffer takes the same size as the back buffer.
D3DPRESENT_PARAMETERS Params(UINT w, UINT h) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  return pp;
}

// ---- creation -----------------------------------------------------------------------------------

TEST(Adapter, OneSoftwareAdapterWithoutShadersOrIntelInItsName) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(1u, d3d->GetAdapterCount());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
  EXPECT_STREQ("Software rasterizer", id.Description);
  std::string lower = id.Description;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return (char)std::tolower(c); });
  EXPECT_EQ(std::string::npos, lower.find("intel"));
  D3DCAPS9 caps;
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ(D3DDEVTYPE_HAL, caps.DeviceType);
  // The low 16 bits hold major and minor version, and the mask drops the tag above them that tells
  // vertex from pixel shaders. 0x200 is version 2.0, so both versions must be lower than that.
  EXPECT_LT(caps.PixelShaderVersion & 0xFFFF, 0x200u);
  EXPECT_LT(caps.VertexShaderVersion & 0xFFFF, 0x200u);
  EXPECT_EQ(1u, caps.NumSimultaneousRTs);
  // 0x180 is exactly the two fog bits, 0x100 for table fog and 0x80 for vertex fog, so the
  // comparison demands both and ignores the other raster caps.
  EXPECT_EQ(D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX, caps.RasterCaps & 0x180);
  EXPECT_EQ(8192u, caps.MaxTextureWidth);
  EXPECT_EQ(1u, caps.NumberOfAdaptersInGroup);
  // With one adapter the valid index is 0, so 1 is the first index that must be refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetAdapterIdentifier(1, 0, &id));
  EXPECT_NE(nullptr, d3d->GetAdapterMonitor(0));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
  EXPECT_GT(mode.Width, 0u);
  for (uint32_t ms : {2u, 4u, 8u, 16u})
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1,
                                                                   (D3DMULTISAMPLE_TYPE)ms, nullptr));
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1,
                                                    D3DMULTISAMPLE_NONE, nullptr));
  // AddRef returns the new count, here 2, which proves that creation handed out exactly one
  // reference. The two releases below then count down to 1 and 0, and the pointer is dead after
  // the second.
  EXPECT_EQ(1u, d3d->AddRef() - 1);
  EXPECT_EQ(1u, d3d->Release());
  EXPECT_EQ(0u, d3d->Release());
  EXPECT_EQ(nullptr, Direct3DCreate9(31));
}

TEST(Adapter, CreateDeviceRefusesWhatItCannotDo) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // One refused request: what it is called in a failure message, the single edit that spoils valid
  // parameters, the device type asked for and the error wanted. The lambdas capture nothing, which
  // is what lets them convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*change)(D3DPRESENT_PARAMETERS&);
    D3DDEVTYPE type;
    HRESULT want;
  };
  const Case cases[] = {
      {"16-bit back buffer", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; },
       D3DDEVTYPE_HAL, D3DERR_NOTAVAILABLE},
      {"multisampling", [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = (D3DMULTISAMPLE_TYPE)4; },
       D3DDEVTYPE_HAL, D3DERR_NOTAVAILABLE},
      {"colour depth format", [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; },
       D3DDEVTYPE_HAL, D3DERR_NOTAVAILABLE},
      {"huge", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferWidth = 100000; }, D3DDEVTYPE_HAL,
       D3DERR_INVALIDCALL},
      {"reference device", [](D3DPRESENT_PARAMETERS&) {}, D3DDEVTYPE_REF, D3DERR_NOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // Fresh parameters for each case, so that the edit of one case cannot be the reason the next
    // one is refused.
    D3DPRESENT_PARAMETERS pp = Params(32, 32);
    c.change(pp);
    IDirect3DDevice9* dev = (IDirect3DDevice9*)&pp;  // must be cleared on failure
    // The pointer went in non-null, so reading null afterwards shows that the failing call wrote
    // it, not that it was null all along.
    EXPECT_EQ(c.want, d3d->CreateDevice(0, c.type, nullptr, 0x42, &pp, &dev)) << c.what;
    EXPECT_EQ(nullptr, dev) << c.what;
  }
  d3d->Release();
}

TEST(Device, DefaultsAreDirect3DsOwn) {
  // The third argument asks for a depth buffer. It matters for the first row of the table, because
  // Direct3D turns ZENABLE on by default only when an automatic depth buffer was requested.
  DeviceFixture f(16, 16, true);
  DWORD v = 0;
  const struct {
    D3DRENDERSTATETYPE rs;
    DWORD want;
  } defaults[] = {{D3DRS_ZENABLE, 1},
                  {D3DRS_CULLMODE, D3DCULL_CCW},
                  {D3DRS_LIGHTING, 1},
                  {D3DRS_SRCBLEND, D3DBLEND_ONE},
                  {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                  {D3DRS_COLORWRITEENABLE, 0xF},
                  {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                  {D3DRS_STENCILMASK, 0xFFFFFFFFu},
                  {D3DRS_COLORVERTEX, 1},
                  {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
                  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}};
  for (const auto& d : defaults) {
    // An assertion rather than an expectation: if the read failed, v would still hold the value of
    // the state before it and the comparison would mean nothing.
    ASSERT_EQ(D3D_OK, f.dev->GetRenderState(d.rs, &v));
    EXPECT_EQ(d.want, v) << "render state " << d.rs;
  }
  // Stage 0 starts out modulating, but the stages after it start disabled, and a disabled stage
  // ends the chain. Were stage 1 active by default, single-texture drawing would pass through a
  // second operation.
  f.dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ((DWORD)D3DTOP_DISABLE, v);
  // The initial viewport must cover the whole target and the full depth range, because drawing and
  // clears are both confined to it before anyone sets one.
  D3DVIEWPORT9 vp;
  f.dev->GetViewport(&vp);
  EXPECT_EQ(16u, vp.Width);
  EXPECT_EQ(1.0f, vp.MaxZ);
}

// ---- frames, reset, present ---------------------------------------------------------------------

class RecordingSink : public PresentSink {
 public:
  // Keeps the measurements of the latest frame and its top left pixel, and counts the calls. The
  // pixel is copied out at once, so the sink holds no pointer into the frame after the call
  // returns.
  void PresentFrame(const uint8_t* bgra, int w, int h, int pitch) override {
    frames++;
    width = w;
    height = h;
    this->pitch = pitch;
    // Copying the bytes instead of casting the pointer avoids any question of alignment. Blue,
    // green, red, alpha in memory read on a little-endian machine as 0xAARRGGBB, the form of the
    // colours passed to Clear.
    memcpy(&first, bgra, 4);
  }
  int frames = 0, width = 0, height = 0, pitch = 0;
  uint32_t first = 0;
};

TEST(Device, PresentHandsTheBackBufferToTheSinkOrKeepsIt) {
  DeviceFixture f(24, 8);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0);
  ASSERT_EQ(D3D_OK, f.dev->Present(nullptr, nullptr, nullptr, nullptr));
  // Headless: the frame stays readable after the back buffer changes.
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566u, 1.0f, 0);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK,
            f.dev->CreateOffscreenPlainSurface(24, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  ASSERT_EQ(D3D_OK, f.dev->GetFrontBufferData(0, copy));
  // Row 7, column 23 is the last pixel of a 24 x 8 frame, so a copy that stopped short would be
  // noticed. It must show the colour of the presented frame, not the clear that followed.
  EXPECT_EQ(0xFF112233u, ((uint32_t*)copy->Row(7))[23]);
  copy->Release();

  RecordingSink sink;
  f.dev->SetPresentSink(&sink);
  ASSERT_EQ(D3D_OK, f.dev->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, sink.frames);
  EXPECT_EQ(24, sink.width);
  EXPECT_EQ(8, sink.height);
  // The pitch is in bytes: 24 pixels of 4 bytes make 96, with no padding between rows for this
  // width.
  EXPECT_EQ(24 * 4, sink.pitch);
  EXPECT_EQ(0xFF445566u, sink.first);
  // The count covers both presents, the headless one before the sink was set and the one the sink
  // received.
  EXPECT_EQ(2u, f.dev->PresentCount());
  // With a sink the device keeps no frame of its own.
  copy = nullptr;
  f.dev->CreateOffscreenPlainSurface(24, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  // The frame kept by the earlier headless present must not be served as if it were current once a
  // sink has taken over.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->GetFrontBufferData(0, copy));
  copy->Release();
  // The back buffer saved as a picture.
  std::string path = std::string(::testing::TempDir()) + "kq_gfx_backbuffer.png";
  ASSERT_EQ(D3D_OK, SaveBackBufferToPng(f.dev, path.c_str()));
  // Binary mode matters, since the PNG signature holds a carriage return, a line feed and a 0x1A
  // byte, which text mode on Windows would alter or take for the end of the file.
  FILE* png = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, png);
  unsigned char sig[8] = {};
  EXPECT_EQ(8u, fread(sig, 1, 8, png));
  fclose(png);
  EXPECT_EQ(0, memcmp(sig, "\x89PNG\r\n\x1a\n", 8));
  std::remove(path.c_str());
  // The folder does not exist, so the file cannot be opened. The failure must come back as a
  // result code and leave the device usable, which the next line confirms.
  EXPECT_EQ(E_FAIL, SaveBackBufferToPng(f.dev, "/nonexistent-folder/x.png"));
  EXPECT_EQ(D3D_OK, f.dev->TestCooperativeLevel());
  // The sink was declared after the fixture and is therefore destroyed before it. Detaching it
  // here keeps the device from holding a pointer to a dead object during its own teardown.
  f.dev->SetPresentSink(nullptr);
}

// A sink that reads frames where they lie moves the back buffer into shared memory: what the back buffer
// showed before is what it shows after, whether drawn, wholly cleared to a colour, or never touched
// (clear, or opaque black without alpha).
TEST(Device, TheBackBufferMovedIntoSharedMemoryKeepsItsPixels) {
  // Differs from its base in one answer only, so whatever changes when it is attached is due to
  // the device learning that this sink reads segments.
  class SegmentSink : public RecordingSink {
   public:
    bool ReadsSegments() override { return true; }
  };
  struct Case {
    const char* what;
    D3DFORMAT format;
    int step;  // 0 nothing, 1 a whole clear, 2 a clear of part, 3 rows written
  };
  for (const Case& c :
       {Case{"untouched", D3DFMT_A8R8G8B8, 0}, Case{"untouched without alpha", D3DFMT_X8R8G8B8, 0},
        Case{"cleared whole", D3DFMT_A8R8G8B8, 1}, Case{"cleared in part", D3DFMT_A8R8G8B8, 2},
        Case{"written", D3DFMT_X8R8G8B8, 3}}) {
    // The device is made by hand because the back buffer format varies by case and no depth buffer
    // is wanted. A width of 37 pixels gives rows of 148 bytes, not a multiple of 64, so code that
    // confuses width with pitch has a chance to show it.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 37;
    pp.BackBufferHeight = 11;
    pp.BackBufferFormat = c.format;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev)) << c.what;
    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Columns 3 to 19 and rows 2 to 8. Pixels outside keep the untouched value, so the buffer is
    // neither a single colour nor fully written when it is moved.
    RECT part{3, 2, 20, 9};
    if (c.step == 1) dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    if (c.step == 2) dev->Clear(1, &part, D3DCLEAR_TARGET, 0x80112233u, 1.0f, 0);
    // Gives each of the 407 pixels a value of its own, so that a shifted or swapped row is caught.
    // The largest sum is 36 * 7919 + 10 * 104729 = 1332374, which fits in 24 bits and leaves the
    // opaque alpha alone.
    if (c.step == 3)
      for (int y = 0; y < 11; y++)
        for (int x = 0; x < 37; x++)
          ((uint32_t*)back->Row(y))[x] = 0xFF000000u | uint32_t(x * 7919 + y * 104729);
    // The pixels must be copied out before the sink is attached, as the move may leave earlier row
    // pointers behind. Going row by row, 37 pixels at a time, keeps the comparison independent of
    // the pitch on either side.
    std::vector<uint32_t> before;
    for (int y = 0; y < 11; y++)
      before.insert(before.end(), (const uint32_t*)back->ReadRow(y), (const uint32_t*)back->ReadRow(y) + 37);
    SegmentSink sink;
    dev->SetPresentSink(&sink);
    int segment = -1;
    size_t offset = 0;
    // Without this check the test could pass for the wrong reason: if nothing had been moved, the
    // pixels would trivially be equal. The segment and offset themselves are not compared. The
    // surface pointer fetched earlier must follow the store to its new place.
    EXPECT_TRUE(PixelSegmentOf(back->ReadRow(0), &segment, &offset)) << c.what;
    std::vector<uint32_t> after;
    for (int y = 0; y < 11; y++)
      after.insert(after.end(), (const uint32_t*)back->ReadRow(y), (const uint32_t*)back->ReadRow(y) + 37);
    EXPECT_EQ(before, after) << c.what;
    // The present hands the sink the same pixels.
    ASSERT_EQ(D3D_OK, dev->Present(nullptr, nullptr, nullptr, nullptr));
    // Only the top left pixel is recorded by the sink. In the case cleared in part it lies outside
    // the rectangle, so there it still has the untouched value.
    EXPECT_EQ(before[0], sink.first) << c.what;
    dev->SetPresentSink(nullptr);
    back->Release();
    dev->Release();
    d3d->Release();
  }
}

// The changed blocks reach a sink that takes them from the second present on (the first has nothing to
// be told against), a frame's draws as well as its clears; a sink that does not take them is never told
// any, so the draws mark nothing for it, and one that starts taking them again gets a whole frame first.
class ChangesSink : public PresentSink {
 public:
  void PresentFrame(const uint8_t*, int, int, int) override {}
  // Adds one entry per call, true when the device supplied a list of changed blocks and false when
  // the whole frame has to be taken. The test expects seven entries for seven presents, so this
  // method must be called even while the sink declines changes.
  bool PresentFrameChanges(const uint8_t*, int, int, int, const PresentChanges& changes) override {
    told.push_back(changes.blocks != nullptr);
    return false;
  }
  bool TakesChanges() override { return takes; }
  bool takes = true;
  std::vector<bool> told;
};

TEST(Device, OnlyASinkThatTakesChangedBlocksIsToldThem) {
  DeviceFixture f(64, 16);
  ChangesSink sink;
  f.dev->SetPresentSink(&sink);
  // With identity transforms, vertex positions are already normalised: -1 to 1 spans the whole
  // target, with y upwards.
  D3DMATRIX id = Identity();
  f.dev->SetTransform(D3DTS_PROJECTION, &id);
  f.dev->SetRenderState(D3DRS_LIGHTING, 0);
  f.dev->SetFVF(kFvfPC);
  // A triangle in the bottom left corner: a draw of no stretch, which knows its region only when the
  // back buffer keeps its draws' regions.
  VertexPC triangle[3] = {
      {-1, -1, 0.5f, 0xFFFF0000u}, {-0.5f, -1, 0.5f, 0xFFFF0000u}, {-1, -0.5f, 0.5f, 0xFFFF0000u}};
  // One frame touches two separate places: the clear covers the 8 x 4 pixels at the top left, the
  // triangle lies within the left 16 columns and the bottom 2 rows or so of the 64 x 16 target. An
  // assertion inside the lambda leaves only the lambda, not the test.
  auto frame = [&] {
    RECT r{0, 0, 8, 4};
    f.dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(VertexPC)));
    ASSERT_EQ(D3D_OK, f.dev->Present(nullptr, nullptr, nullptr, nullptr));
  };
  for (bool takes : {true, true, true, false, false, true, true}) {
    sink.takes = takes;
    frame();
  }
  // The entries lag the switch by one present. The fourth frame is still told its blocks although
  // the sink has just stopped taking them, and the sixth is not although it has just started
  // again: a frame's draws can only be marked under the answer known before they were made.
  EXPECT_EQ(sink.told, (std::vector<bool>{false, true, true, true, false, false, true}));
}

// A reset leaves the back buffer as a new one reads, whether its size changes or not (the same size
// keeps the store it had), after a clear, after a pixel written through a lock, and after a reset in
// the other format: clear, or opaque black without alpha; written, cleared and drawn again
// afterwards as usual.
TEST(Device, ResetLeavesTheBackBufferAsNew) {
  // The three histories differ in what the device may believe about the pixels: one known colour,
  // fresh except for a pixel it did not draw itself, or still fresh from an earlier reset.
  enum Before { kCleared, kOnePixelLocked, kResetAlready };
  // Holds the size and format to reset to, and the value every pixel must then read: 0 with an
  // alpha channel, 0xFF000000 without one.
  struct Case {
    const char* name;
    UINT w, h;
    D3DFORMAT format;
    uint32_t fresh;
    Before before;  // what the buffer went through before the reset
  };
  // 64 x 16 and 32 x 32 are both 1024 pixels, so that case keeps the byte count but changes the
  // pitch. 48 x 20 is 960 pixels, a different size altogether.
  const Case cases[] = {
      {"same_size", 32, 32, D3DFMT_A8R8G8B8, 0u, kCleared},
      {"same_size_without_alpha", 32, 32, D3DFMT_X8R8G8B8, 0xFF000000u, kCleared},
      {"same_size_one_pixel_written", 32, 32, D3DFMT_A8R8G8B8, 0u, kOnePixelLocked},
      {"same_size_twice", 32, 32, D3DFMT_A8R8G8B8, 0u, kResetAlready},
      {"same_size_twice_alpha_dropped", 32, 32, D3DFMT_X8R8G8B8, 0xFF000000u, kResetAlready},
      {"same_bytes_other_shape", 64, 16, D3DFMT_A8R8G8B8, 0u, kCleared},
      {"other_size", 48, 20, D3DFMT_A8R8G8B8, 0u, kCleared},
      {"other_size_without_alpha", 48, 20, D3DFMT_X8R8G8B8, 0xFF000000u, kCleared},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DeviceFixture f(32, 32, true);
    // Fetched once, before any reset, and used to the end of the round: a reset has to renew the
    // pixels behind this same surface object, not replace the object.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(D3D_OK, f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    D3DLOCKED_RECT lr{};
    if (k.before == kCleared) {
      ASSERT_EQ(D3D_OK, f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80C0FFEEu, 1.0f, 0));
    }
    // The buffer is first reset, so that it counts as new, and then changed in one place, column 7
    // of row 5, through the lock alone. A device that did not note the lock would take the buffer
    // for still new and leave that pixel behind at the next reset.
    if (k.before == kOnePixelLocked) {
      D3DPRESENT_PARAMETERS again = Params(32, 32);
      ASSERT_EQ(D3D_OK, f.dev->Reset(&again));
      ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, 0));
      ((uint32_t*)((uint8_t*)lr.pBits + 5 * lr.Pitch))[7] = 0x11223344u;
      back->UnlockRect();
    }
    // Two resets here and the common one below make three in a row. The format goes to the other
    // one and back, so the value that stands for new changes between opaque black and clear each
    // time, with no drawing in between to force a rewrite.
    if (k.before == kResetAlready) {  // as new already, in the other format
      D3DPRESENT_PARAMETERS again = Params(32, 32);
      again.BackBufferFormat = k.format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
      ASSERT_EQ(D3D_OK, f.dev->Reset(&again));
      again.BackBufferFormat = k.format;
      ASSERT_EQ(D3D_OK, f.dev->Reset(&again));
    }
    D3DPRESENT_PARAMETERS pp = Params(k.w, k.h);
    pp.BackBufferFormat = k.format;
    ASSERT_EQ(D3D_OK, f.dev->Reset(&pp));
    // The read-only flag promises that nothing will be written through the pointer, so checking
    // the pixels is not itself a reason to treat them as changed. Rows are found by the pitch of
    // this lock, since it may differ after a change of size.
    ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    for (UINT y = 0; y < k.h; y++)
      for (UINT x = 0; x < k.w; x++)
        ASSERT_EQ(k.fresh, ((const uint32_t*)((const uint8_t*)lr.pBits + (size_t)y * lr.Pitch))[x])
            << x << "," << y;
    back->UnlockRect();
    // A pixel written through a lock, then a clear to black: the clear still reaches it.
    ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, 0));
    ((uint32_t*)((uint8_t*)lr.pBits + lr.Pitch))[1] = 0x11223344u;
    back->UnlockRect();
    // The clear asks for the very value a new buffer has, so it must not be skipped as already
    // done after the locked write. The colour has alpha 0, yet without an alpha channel it has to
    // read back as 0xFF000000, hence the comparison with fresh.
    ASSERT_EQ(D3D_OK, f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
    ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(k.fresh, ((const uint32_t*)((const uint8_t*)lr.pBits + lr.Pitch))[1]);
    back->UnlockRect();
    // An ordinary colour next, checked at the last pixel of the last row, shows that the clear
    // uses the new dimensions rather than those before the reset.
    ASSERT_EQ(D3D_OK, f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0));
    ASSERT_EQ(D3D_OK, back->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(0xFF123456u,
              ((const uint32_t*)((const uint8_t*)lr.pBits + (size_t)(k.h - 1) * lr.Pitch))[k.w - 1]);
    back->UnlockRect();
    back->Release();
  }
}

TEST(Device, ResetResizesBuffersAndKeepsLightsMaterialAndStates) {
  DeviceFixture f(32, 32, true);
  IDirect3DSurface9* back = nullptr;
  f.dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // Light 3 is set while lights 0 to 2 are not, so the index itself has to survive the reset as
  // well as the values.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 50;
  light.Attenuation0 = 1;
  f.dev->SetLight(3, &light);
  f.dev->LightEnable(3, 1);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {1, 1, 1, 1};
  mat.Power = 1;
  f.dev->SetMaterial(&mat);
  f.dev->SetRenderState(D3DRS_AMBIENT, 0xFF101010u);

  // Width grows from 32 to 48 while height shrinks from 32 to 20, so neither keeping the old size
  // nor growing alone would satisfy the checks.
  D3DPRESENT_PARAMETERS pp = Params(48, 20);
  ASSERT_EQ(D3D_OK, f.dev->Reset(&pp));
  // The surface the caller still holds is the resized back buffer.
  D3DSURFACE_DESC d;
  back->GetDesc(&d);
  EXPECT_EQ(48u, d.Width);
  EXPECT_EQ(20u, d.Height);
  // The depth surface must be resized along with the back buffer, otherwise the two would no
  // longer match. The getter adds a reference, which is given back right after the check.
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(D3D_OK, f.dev->GetDepthStencilSurface(&ds));
  EXPECT_EQ(48u, ds->width);
  ds->Release();
  D3DVIEWPORT9 vp;
  f.dev->GetViewport(&vp);
  EXPECT_EQ(48u, vp.Width);
  // Zeroed first, so that the values compared below can only have come from the device.
  D3DLIGHT9 got{};
  BOOL on = 0;
  f.dev->GetLight(3, &got);
  f.dev->GetLightEnable(3, &on);
  EXPECT_EQ(D3DLIGHT_POINT, got.Type);
  EXPECT_EQ(50.0f, got.Range);
  EXPECT_TRUE(on);
  D3DMATERIAL9 m2{};
  f.dev->GetMaterial(&m2);
  EXPECT_EQ(1.0f, m2.Diffuse.g);
  DWORD amb = 0;
  f.dev->GetRenderState(D3DRS_AMBIENT, &amb);
  EXPECT_EQ(0xFF101010u, amb);
  // Drawing reaches the new size.
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  // Column 47 of row 19 is the far corner of the new size. It is beyond the old width, and
  // reaching it also needs the viewport to have followed the reset.
  EXPECT_EQ(0xFF00FF00u, ((uint32_t*)back->Row(19))[47]);
  back->Release();
}

TEST(Device, SceneNestingAndClearRefusals) {
  DeviceFixture f(8, 8);
  // Scenes must be strictly paired: an end without a begin and a second begin inside a scene are
  // both errors, and the failed second begin must leave the scene open so that the end after it
  // succeeds.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->EndScene());
  EXPECT_EQ(D3D_OK, f.dev->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->BeginScene());
  EXPECT_EQ(D3D_OK, f.dev->EndScene());
  // No depth buffer: depth and stencil clears are refused, the colour is untouched.
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  EXPECT_EQ(D3DERR_INVALIDCALL,
            f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0));
  // The refusal has to come before any pixel is written. A clear that did the colour part and then
  // failed on depth would show white here.
  EXPECT_EQ(0xFF0000FFu, f.Pixel(0, 0));
  // A count of two rectangles with no array to read them from is refused instead of being taken as
  // a clear of the whole target.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
}

TEST(Device, ClearStaysInsideTheViewportAndTheRectangles) {
  DeviceFixture f(8, 8);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // Starts at (2, 2) and is 4 pixels wide and high, so it covers columns and rows 2 to 5. The four
  // checks after the clear sit just outside and just inside its two corners.
  D3DVIEWPORT9 vp = {2, 2, 4, 4, 0, 1};
  ASSERT_EQ(D3D_OK, f.dev->SetViewport(&vp));
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  EXPECT_EQ(0xFF000000u, f.Pixel(1, 1));
  EXPECT_EQ(0xFFFFFFFFu, f.Pixel(2, 2));
  EXPECT_EQ(0xFFFFFFFFu, f.Pixel(5, 5));
  EXPECT_EQ(0xFF000000u, f.Pixel(6, 6));
  // Columns 0 to 3 and rows 0 to 2 meet the viewport only in columns 2 and 3 of row 2. So (3, 2)
  // turns red, (4, 2) stays white, and (1, 1) stays black though the rectangle contains it.
  RECT r = {0, 0, 4, 3};  // clipped to the viewport as well
  f.dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  EXPECT_EQ(0xFFFF0000u, f.Pixel(3, 2));
  EXPECT_EQ(0xFFFFFFFFu, f.Pixel(4, 2));
  EXPECT_EQ(0xFF000000u, f.Pixel(1, 1));
  // 6 + 4 = 10 reaches past the 8 pixel target, and such a viewport is refused rather than
  // trimmed.
  D3DVIEWPORT9 bad = {6, 0, 4, 4, 0, 1};
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetViewport(&bad));
}

TEST(Device, DrawingStaysInsideViewportAndScissorRectangle) {
  DeviceFixture f(16, 16);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // The right and bottom edges are exclusive: columns 3 to 8 and rows 4 to 11. Setting the
  // rectangle has no effect by itself; the state two lines down switches the test on.
  RECT sc = {3, 4, 9, 12};
  f.dev->SetScissorRect(&sc);
  f.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  f.Quad(0, 0, 16, 16, 0xFFFFFFFFu);
  // The line runs the full width through row 8, which is inside the scissor rectangle, so its ends
  // stick out on both sides. If lines ignored the rectangle, columns 0 to 2 of that row would turn
  // white.
  VertexPC line[2] = {{0, 8.5f, 0, 0xFFFFFFFFu}, {16, 8.5f, 0, 0xFFFFFFFFu}};
  f.dev->SetFVF(kFvfPC);
  f.dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(VertexPC));
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      bool in = x >= 3 && x < 9 && y >= 4 && y < 12;
      ASSERT_EQ(in ? 0xFFFFFFFFu : 0xFF000000u, f.Pixel(x, y)) << x << "," << y;
    }
  f.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  // A viewport maps the projection into its rectangle and clips to it.
  D3DVIEWPORT9 vp = {8, 8, 8, 8, 0, 1};
  f.dev->SetViewport(&vp);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  f.Quad(0, 0, 16, 16, 0xFF00FF00u);  // the whole 16 x 16 projection lands in the 8 x 8 viewport
  EXPECT_EQ(0xFF00FF00u, f.Pixel(8, 8));
  EXPECT_EQ(0xFF00FF00u, f.Pixel(15, 15));
  // The white comes from the scissored quad drawn earlier, as (7, 7) lies within its columns 3 to
  // 8 and rows 4 to 11.
  EXPECT_EQ(0xFFFFFFFFu, f.Pixel(7, 7));  // outside: untouched by the clear and the draw
}

// ---- pixel rules ----------------------------------------------------------------------------------

TEST(PixelRules, HalfPixelCorrectedSpriteLandsOnTexelCentresWithLinearFiltering) {
  DeviceFixture f(32, 32);
  f.Setup2D();
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  std::vector<uint32_t> px = Distinct4x4();
  IDirect3DTexture9* t = f.MakeTexture(4, 4, px);
  f.dev->SetTexture(0, t);
  f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  // Four texels on four pixels: with the half-pixel correction in the projection each pixel centre
  // falls on a texel centre, so linear filtering gives one texel full weight and the picture is
  // copied unchanged.
  f.Quad(10, 10, 14, 14, 0xFFFFFFFFu);
  // The loop reaches one pixel beyond the sprite on each side, so a row or column too many is
  // caught as well as one missing.
  for (int y = 9; y <= 14; y++)
    for (int x = 9; x <= 14; x++) {
      bool inside = x >= 10 && x < 14 && y >= 10 && y < 14;
      EXPECT_EQ(inside ? px[(size_t)(y - 10) * 4 + (x - 10)] : 0xFF000000u, f.Pixel(x, y)) << x << "," << y;
    }
  // Without the correction the same quad straddles pixel edges: linear filtering mixes texels.
  D3DMATRIX proj = Ortho2D(32, 32, false);
  f.dev->SetTransform(D3DTS_PROJECTION, &proj);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  f.Quad(10, 10, 14, 14, 0xFFFFFFFFu);
  // Pixel (12, 12) now samples the corner where texels 5, 6, 9 and 10 meet. Their reds average
  // (0x50 + 0x60 + 0x90 + 0xA0) / 4 = 0x78, while texel 5 has 0x50.
  EXPECT_NE(px[5], f.Pixel(12, 12));
  // The device holds a reference to a bound texture, so it is unbound first; the release below
  // then gives up the last one.
  f.dev->SetTexture(0, nullptr);
  t->Release();
}

TEST(PixelRules, UntexturedDrawsTakeTheVertexColourUnderModulate) {
  DeviceFixture f(16, 16);
  // An identity projection with lighting off lets the strip be given directly in normalised
  // coordinates, and lets the vertex colour arrive at the stage unchanged.
  D3DMATRIX id = Identity();
  f.dev->SetTransform(D3DTS_PROJECTION, &id);
  f.dev->SetRenderState(D3DRS_LIGHTING, 0);
  f.TextureBlending(true);
  // The quad clear: a strip over the whole target in normalised coordinates.
  VertexPC v[4] = {{-1, -1, 0.5f, 0x80123456u},
                   {-1, 1, 0.5f, 0x80123456u},
                   {1, -1, 0.5f, 0x80123456u},
                   {1, 1, 0.5f, 0x80123456u}};
  f.dev->SetFVF(kFvfPC);
  ASSERT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(VertexPC)));
  // The four channels 0x80, 0x12, 0x34 and 0x56 all differ, so a swapped channel, any blending
  // with the target or a missing texture read as black would change the value.
  for (uint32_t p : f.Pixels()) ASSERT_EQ(0x80123456u, p);
}

TEST(PixelRules, RectanglePathAndTrianglePathAgree) {
  // A sprite drawn as one batch of two triangles takes the rectangle path; the same triangles sent
  // one per call take the general path. Both must give the same pixels.
  struct Case {
    float x, y, w, h;
    bool linear;
    uint32_t color;
    DWORD src, dst;
  };
  // The texture is 16 x 16, so size 16 is drawn one to one and 32 enlarged twice. The others cover
  // fractional positions and sprites cut by the 40 pixel target: from -6 and -3 at the top left,
  // and from 30 to 46 at the bottom right.
  const Case cases[] = {
      {3, 5, 16, 16, false, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {3, 5, 16, 16, true, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {3, 5, 16, 16, true, 0xC080FF40u, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {2, 1, 32, 32, false, 0xFF80FF40u, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {2, 1, 32, 32, true, 0xFFFFFFFFu, D3DBLEND_ONE, D3DBLEND_ZERO},
      {4.25f, 6.5f, 16, 16, false, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {-6, -3, 16, 16, false, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {30, 30, 16, 16, true, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      // Mirrored: right to left, bottom to top, both.
      {19, 5, -16, 16, false, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {3, 21, 16, -16, true, 0xC0FFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {19, 21, -16, -16, false, 0xFF80FF40u, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {40, 40, -32, -32, true, 0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
  };
  // Every third texel is opaque and the rest get at least the top alpha bit, so blending has both
  // plain copies and real mixes to do. Texel 1 becomes 0x81030507 and texel 3 becomes 0xFF090F15.
  std::vector<uint32_t> tex(256);
  for (int i = 0; i < 256; i++)
    tex[(size_t)i] = (uint32_t)(i * 0x01030507u) | ((uint32_t)(i % 3 ? 0x80 : 0xFF) << 24);
  for (const Case& c : cases) {
    std::vector<uint32_t> out[3];
    // Path 1 is the reference, one triangle per call; 0 and 2 send both triangles in one batch
    // with different corner orders. Each path gets a new device, so no state or pixel carries over
    // from one to the next.
    for (int path = 0; path < 3; path++) {
      DeviceFixture f(40, 40);
      f.Setup2D();
      f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
      IDirect3DTexture9* t = f.MakeTexture(16, 16, tex);
      f.dev->SetTexture(0, t);
      DWORD filter = c.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
      f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
      f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
      f.dev->SetRenderState(D3DRS_SRCBLEND, c.src);
      f.dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
      // For the case at x = 19 with width -16, x1 is 3, left of x0, while u still runs from 0 at
      // x0 to 1 at x1. That is what mirrors the picture, and mirroring one axis alone also
      // reverses the winding.
      float x0 = c.x, y0 = c.y, x1 = c.x + c.w, y1 = c.y + c.h;
      VertexPCT v[6] = {{x0, y0, 0, c.color, 0, 0}, {x1, y0, 0, c.color, 1, 0}, {x0, y1, 0, c.color, 0, 1},
                        {x1, y0, 0, c.color, 1, 0}, {x1, y1, 0, c.color, 1, 1}, {x0, y1, 0, c.color, 0, 1}};
      if (path == 2) {
        // The renderer's own order: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
        VertexPCT r[6] = {{x0, y0, 0, c.color, 0, 0}, {x1, y0, 0, c.color, 1, 0}, {x1, y1, 0, c.color, 1, 1},
                          {x1, y1, 0, c.color, 1, 1}, {x0, y1, 0, c.color, 0, 1}, {x0, y0, 0, c.color, 0, 0}};
        // This order cuts the rectangle from top left to bottom right, while the order above cuts
        // it from top right to bottom left. The pixels must not depend on which diagonal is used.
        memcpy(v, r, sizeof v);
      }
      f.dev->SetFVF(kFvfPCT);
      if (path != 1) {
        f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(VertexPCT));
      } else {
        f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(VertexPCT));
        f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v + 3, sizeof(VertexPCT));
      }
      out[path] = f.Pixels();
      f.dev->SetTexture(0, nullptr);
      t->Release();
    }
    // Compares exact values, without tolerance. The index is turned back into a column and a row
    // by the target width of 40.
    for (size_t i = 0; i < out[0].size(); i++) {
      ASSERT_EQ(out[1][i], out[0][i])
          << "case at " << c.x << "," << c.y << " pixel " << i % 40 << "," << i / 40;
      ASSERT_EQ(out[1][i], out[2][i])
          << "case at " << c.x << "," << c.y << " pixel " << i % 40 << "," << i / 40;
    }
    // Three empty pictures would agree as well, so this makes sure something was drawn. Even the
    // sprite at 30, 30, cut by the target, leaves 10 x 10 = 100 pixels visible.
    EXPECT_GT(std::count_if(out[0].begin(), out[0].end(), [](uint32_t p) { return p != 0xFF204060u; }), 20)
        << "the sprite at " << c.x << "," << c.y << " was drawn";
  }
}

TEST(PixelRules, SharedEdgesAreDrawnExactlyOnce) {
  // A fan around an off-centre point with additive blending of 1: every pixel must end at 0 or 1,
  // and every pixel centre well inside the polygon at 1.
  DeviceFixture f(64, 64);
  f.Setup2D();
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // With both blend factors at one, each draw adds its colour of 1 per channel to the black
  // target, so the low byte of a pixel counts how many times it was drawn.
  f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  const int n = 17;
  // Fractional values keep the centre off the pixel grid. The fan also stays clear of the grid of
  // quads below: at column 40 it begins near row 25, while the grid ends at row 19, so a count of
  // two cannot come from the two shapes overlapping.
  const float cx = 24.37f, cy = 40.81f, rx = 22.3f, ry = 21.9f;
  std::vector<VertexPC> fan;
  fan.push_back({cx, cy, 0, 0x01010101u});
  std::vector<std::pair<double, double>> rim;
  // Runs to n inclusive to close the fan. Taking i modulo n makes the last point bit for bit the
  // same as the first; computed from a full turn it could differ by rounding and leave a crack or
  // an overlap on the closing edge.
  for (int i = 0; i <= n; i++) {
    double a = (i % n) * 6.283185307179586 / n + 0.1;
    float x = cx + rx * (float)std::cos(a), y = cy + ry * (float)std::sin(a);
    fan.push_back({x, y, 0, 0x01010101u});
    // Pixel x has its centre at x + 0.5 in the coordinates of the fan, so with the rim shifted by
    // half a pixel, whole pixel numbers can be tested against it directly.
    rim.push_back({x - 0.5, y - 0.5});  // in pixel-centre coordinates after the correction
  }
  f.dev->SetFVF(kFvfPC);
  f.dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, n, fan.data(), sizeof(VertexPC));
  // And a grid of quads whose shared edges fall on and between pixel centres.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      // Vertical edges fall at 40, 45.5, 51, 56.5 and 62. The ones at 45.5 and 56.5 pass exactly
      // through pixel centres, where only a consistent rule for ties gives each pixel to one of
      // the two neighbours.
      float x = 40.0f + i * 5.5f, y = 2.0f + j * 4.25f;
      VertexPC q[6] = {{x, y, 0, 0x01010101u},
                       {x + 5.5f, y, 0, 0x01010101u},
                       {x, y + 4.25f, 0, 0x01010101u},
                       {x + 5.5f, y, 0, 0x01010101u},
                       {x + 5.5f, y + 4.25f, 0, 0x01010101u},
                       {x, y + 4.25f, 0, 0x01010101u}};
      // One triangle per call keeps the pair off the rectangle path, so the diagonal is tested as
      // a shared edge too.
      f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q, sizeof(VertexPC));
      f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, q + 3, sizeof(VertexPC));
    }
  std::vector<uint32_t> px = f.Pixels();
  int covered = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      uint32_t count = px[(size_t)y * 64 + x] & 0xFF;
      ASSERT_LE(count, 1u) << "pixel " << x << "," << y << " drawn twice";
      covered += (int)count;
      // Four steps of 5.5 make 22 columns and four of 4.25 make 17 rows, with outer edges on whole
      // numbers, so it is known exactly which pixels the grid has to fill.
      bool inGrid = x >= 40 && x < 62 && y >= 2 && y < 19;
      if (inGrid) {
        ASSERT_EQ(1u, count) << "grid pixel " << x << "," << y << " missed";
      }
      // Inside the convex rim by a clear margin: must be covered.
      bool deep = true;
      // The rim turns clockwise on screen, so the cross product is positive inside each edge, and
      // divided by the edge length it is the distance from it. Pixels less than 0.01 from an edge,
      // or outside, are not required, as rounding may decide them either way.
      for (int i = 0; i < n; i++) {
        double ax = rim[(size_t)i].first, ay = rim[(size_t)i].second;
        double bx = rim[(size_t)i + 1].first, by = rim[(size_t)i + 1].second;
        double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        double len = std::hypot(bx - ax, by - ay);
        if (cross / len < 0.01) deep = false;
      }
      if (deep) {
        ASSERT_EQ(1u, count) << "fan pixel " << x << "," << y << " missed";
      }
    }
  // The fan accounts for about 1500 pixels and the grid for 22 x 17 = 374, so the total is only
  // reached comfortably when both were drawn.
  EXPECT_GT(covered, 1500);
}

TEST(PixelRules, CullModesFollowScreenWinding) {
  // The cull mode names the winding that is dropped: D3DCULL_CCW keeps clockwise triangles and
  // D3DCULL_CW keeps the others.
  struct Case {
    DWORD cull;
    bool clockwise;
    bool drawn;
  };
  const Case cases[] = {{D3DCULL_CCW, true, true}, {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
                        {D3DCULL_CW, false, true}, {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true}};
  for (const Case& c : cases) {
    DeviceFixture f(16, 16);
    f.Setup2D();
    f.dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // On screen (y down): (0,0) -> (16,0) -> (0,16) turns clockwise.
    VertexPC cw[3] = {{0, 0, 0, 0xFFFFFFFFu}, {16, 0, 0, 0xFFFFFFFFu}, {0, 16, 0, 0xFFFFFFFFu}};
    // Swapping two corners turns the winding around while the same area is covered, so the one
    // pixel checked lies inside the triangle in every case.
    if (!c.clockwise) std::swap(cw[1], cw[2]);
    f.dev->SetFVF(kFvfPC);
    f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(VertexPC));
    EXPECT_EQ(c.drawn ? 0xFFFFFFFFu : 0xFF000000u, f.Pixel(2, 2))
        << "cull " << c.cull << " cw " << c.clockwise;
  }
}

// ---- texture stage, alpha test, lighting, fog --------------------------------------------------

TEST(Stage, OperationsAndArguments) {
  struct Case {
    DWORD colorOp, alphaOp;
    bool texture;
    uint32_t want;
  };
  // texel 0x80FF8040, vertex colour 0xFF808080
  const Case cases[] = {
      {D3DTOP_MODULATE, D3DTOP_MODULATE, true, 0x80804020u},
      {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, true, 0x80FF8040u},
      {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, true, 0xFF808080u},
      {D3DTOP_MODULATE, D3DTOP_SELECTARG1, true, 0x80804020u},
      {D3DTOP_DISABLE, D3DTOP_DISABLE, true, 0xFF808080u},
      {D3DTOP_MODULATE, D3DTOP_MODULATE, false, 0xFF808080u},  // no texture reads as white
      {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, false, 0xFFFFFFFFu},
  };
  // For modulate, red is 0xFF * 0x80 / 0xFF = 0x80, green 0x80 * 0x80 / 0xFF = 0x40, blue 0x40 *
  // 0x80 / 0xFF = 0x20 and alpha stays 0x80. Blending is switched off in each round, so the pixel
  // is the output of the stage itself, alpha included.
  for (const Case& c : cases) {
    DeviceFixture f(8, 8);
    f.Setup2D();
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    IDirect3DTexture9* t = f.MakeTexture(1, 1, {0x80FF8040u});
    f.dev->SetTexture(0, c.texture ? t : nullptr);
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    f.Quad(0, 0, 8, 8, 0xFF808080u);
    EXPECT_EQ(c.want, f.Pixel(3, 3)) << "ops " << c.colorOp << "/" << c.alphaOp << " texture " << c.texture;
    f.dev->SetTexture(0, nullptr);
    t->Release();
  }
}

TEST(Stage, AlphaTestKeepsOnlyPassingPixels) {
  DeviceFixture f(4, 1);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // Passing means alpha of at least 0x80. The first two texels have 0x7F and 0x80, one on each
  // side of the limit, and a rejected pixel keeps the black of the clear, alpha and all.
  f.dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  IDirect3DTexture9* t = f.MakeTexture(4, 1, {0x7FFFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu});
  f.dev->SetTexture(0, t);
  f.Quad(0, 0, 4, 1, 0xFFFFFFFFu);
  EXPECT_EQ(0xFF000000u, f.Pixel(0, 0));
  EXPECT_EQ(0x80FFFFFFu, f.Pixel(1, 0));
  EXPECT_EQ(0xFF000000u, f.Pixel(2, 0));
  EXPECT_EQ(0xFFFFFFFFu, f.Pixel(3, 0));
  f.dev->SetTexture(0, nullptr);
  t->Release();
}

TEST(Stage, A4R4G4B4TexturesExpandEachNibble) {
  DeviceFixture f(2, 1);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3D_OK, f.dev->CreateTexture(2, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t, nullptr));
  D3DLOCKED_RECT lr;
  ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
  // Each nibble n becomes n * 0x11, so that 0xF reaches 0xFF. 0xF80F has alpha F, red 8, green 0
  // and blue F and reads 0xFF8800FF. Two texels of 2 bytes fill the single row, so the copy needs
  // no pitch.
  uint16_t texels[2] = {0xF80Fu, 0x1234u};
  memcpy(lr.pBits, texels, 4);
  t->UnlockRect(0);
  f.dev->SetTexture(0, t);
  f.Quad(0, 0, 2, 1, 0xFFFFFFFFu);
  EXPECT_EQ(0xFF8800FFu, f.Pixel(0, 0));
  EXPECT_EQ(0x11223344u, f.Pixel(1, 0));
  f.dev->SetTexture(0, nullptr);
  t->Release();
}

TEST(Stage, DirectionalLightAndAmbientLightTheVertexColour) {
  DeviceFixture f(8, 8);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_LIGHTING, 1);
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // The quad's normals have length 2. Without normalising, the cosine would come out as 2 and
  // green would be 0.5 * 2, fully bright instead of half.
  f.dev->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  D3DMATERIAL9 m{};
  m.Diffuse = m.Ambient = m.Specular = {1, 1, 1, 1};
  m.Power = 1;
  f.dev->SetMaterial(&m);
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1.0f, 0.5f, 0.25f, 0};
  // The normal points against the direction of the light, so the cosine is 1 and the quad shows
  // the light's own colour times the vertex colour.
  l.Direction = {0, 0, 1};  // towards +z, the normal faces -z
  f.dev->SetLight(0, &l);
  f.dev->LightEnable(0, 1);
  auto quad = [&](uint32_t c) {
    VertexPNCT v[6] = {{0, 0, 0, 0, 0, -2, c, 0, 0}, {8, 0, 0, 0, 0, -2, c, 1, 0},
                       {0, 8, 0, 0, 0, -2, c, 0, 1}, {8, 0, 0, 0, 0, -2, c, 1, 0},
                       {8, 8, 0, 0, 0, -2, c, 1, 1}, {0, 8, 0, 0, 0, -2, c, 0, 1}};
    f.dev->SetFVF(kFvfPNCT);
    f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(VertexPNCT));
  };
  quad(0xFFFFFFFFu);
  EXPECT_EQ(0xFFFF8040u, f.Pixel(4, 4));  // 255, 127.5 -> 128, 63.75 -> 64
  // Diffuse material from the vertex colour; global ambient with the material's ambient.
  f.dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
  // Diffuse and ambient add up: red 128 + 32 = 160, green 64 + 32 = 96 and blue 32 + 32 = 64,
  // which is 0xA06040. Alpha is taken from the vertex colour, and neither the light nor the
  // ambient changes it.
  quad(0x80808080u);
  EXPECT_EQ(0x80A06040u, f.Pixel(4, 4));
  // No light enabled, no ambient: black, alpha from the diffuse source.
  f.dev->LightEnable(0, 0);
  f.dev->SetRenderState(D3DRS_AMBIENT, 0);
  quad(0x80FFFFFFu);
  EXPECT_EQ(0x80000000u, f.Pixel(4, 4));
}

TEST(Stage, LinearVertexFogMixesTowardsTheFogColour) {
  DeviceFixture f(8, 8);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->SetRenderState(D3DRS_FOGENABLE, 1);
  f.dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  f.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  // The quad lies at depth 0.5 between start 0 and end 1, so the fog factor (end - depth) / (end -
  // start) is 0.5. Render states are integers, so the floats are passed by their bit pattern; a
  // plain conversion would change the value handed over.
  float start = 0, end = 1;
  DWORD sb, eb;
  memcpy(&sb, &start, 4);
  memcpy(&eb, &end, 4);
  f.dev->SetRenderState(D3DRS_FOGSTART, sb);
  f.dev->SetRenderState(D3DRS_FOGEND, eb);
  VertexPC v[6] = {{0, 0, 0.5f, 0xFFFFFFFFu}, {8, 0, 0.5f, 0xFFFFFFFFu}, {0, 8, 0.5f, 0xFFFFFFFFu},
                   {8, 0, 0.5f, 0xFFFFFFFFu}, {8, 8, 0.5f, 0xFFFFFFFFu}, {0, 8, 0.5f, 0xFFFFFFFFu}};
  f.dev->SetFVF(kFvfPC);
  f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(VertexPC));
  // Fog factor 0.5 -> 128/255 of the colour: R = G = round(255*128/255) = 128, B = 128 + 127.
  EXPECT_EQ(0xFF8080FFu, f.Pixel(4, 4));
}

// ---- resources ------------------------------------------------------------------------------------

TEST(Resources, VertexBufferDrawsAndRangesAreChecked) {
  DeviceFixture f(8, 8);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  IDirect3DVertexBuffer9* vb = nullptr;
  // Room for eight vertices of 16 bytes, three floats and a colour each. The lock below skips two
  // of them and takes the remaining six, ending exactly at byte 128, the last range that may be
  // accepted.
  ASSERT_EQ(D3D_OK, f.dev->CreateVertexBuffer(16 * 8, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFvfPC,
                                              D3DPOOL_DEFAULT, &vb, nullptr));
  void* p = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(32, 16 * 6, &p, D3DLOCK_DISCARD));
  VertexPC v[6] = {{0, 0, 0, 0xFF00FF00u}, {8, 0, 0, 0xFF00FF00u}, {0, 8, 0, 0xFF00FF00u},
                   {8, 0, 0, 0xFF00FF00u}, {8, 8, 0, 0xFF00FF00u}, {0, 8, 0, 0xFF00FF00u}};
  memcpy(p, v, sizeof v);
  vb->Unlock();
  // 100 + 40 = 140 bytes, past the end of the 128.
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(100, 40, &p, 0));
  f.dev->SetFVF(kFvfPC);
  ASSERT_EQ(D3D_OK, f.dev->SetStreamSource(0, vb, 0, 16));
  // Past the end: refused, nothing drawn.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 4, 2));
  EXPECT_EQ(0xFF000000u, f.Pixel(4, 4));
  ASSERT_EQ(D3D_OK, f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 2));
  EXPECT_EQ(0xFF00FF00u, f.Pixel(4, 4));
  // A stride shorter than the format: refused.
  f.dev->SetStreamSource(0, vb, 0, 12);
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  // The primitive types run from 1 to 6, so 7 is the first value past them.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitive((D3DPRIMITIVETYPE)7, 0, 1));
  // A count whose vertex count would wrap around 32 bits: refused, not read out of bounds.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556u));
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556u, v, sizeof(VertexPC)));
  // The device keeps the buffer alive while it is bound.
  f.dev->SetStreamSource(0, vb, 32, 16);
  // The count left is the reference of the stream binding. The draw after it therefore still has
  // its data, and the pointer must not be used once the stream is unbound.
  EXPECT_EQ(1u, vb->Release());
  EXPECT_EQ(D3D_OK, f.dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2));
  f.dev->SetStreamSource(0, nullptr, 0, 0);
}

TEST(Resources, VertexDeclarationWithTwoFloatPositionDrawsAtDepthZero) {
  DeviceFixture f(8, 8, true);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  f.dev->SetRenderState(D3DRS_ZENABLE, 1);
  f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
  // Depth is cleared to 0 and the test passes only on equality, so a pixel appears only if the z
  // missing from the position is taken as exactly 0.
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
  D3DVERTEXELEMENT9 el[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                            {0, 8, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                            D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(D3D_OK, f.dev->CreateVertexDeclaration(el, &decl));
  UINT count = 0;
  decl->GetDeclaration(nullptr, &count);
  // The count includes the end marker: position, colour and D3DDECL_END.
  EXPECT_EQ(3u, count);
  struct V {
    float x, y;
    uint32_t c;
  } v[3] = {{0, 0, 0xFFFF0000u}, {16, 0, 0xFFFF0000u}, {0, 16, 0xFFFF0000u}};
  // The vertex format and the declaration both describe the vertices and the later call wins, so
  // the format is cleared first and the declaration set after it.
  f.dev->SetFVF(0);
  f.dev->SetVertexDeclaration(decl);
  ASSERT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(V)));
  EXPECT_EQ(0xFFFF0000u, f.Pixel(1, 1));
  f.dev->SetVertexDeclaration(nullptr);
  decl->Release();
}

TEST(Resources, PixelStoresOnLinesOrOnLargePageBoundaries) {
  // Below the bound from the heap on 64-byte lines; from it on, blocks of whole 2 MiB units on their
  // boundaries: every byte asked for is there to write, and freeing gives back exactly what was taken.
  for (size_t bytes :
       {size_t(1), size_t(4096), kKernelPixelBytes - 1, kKernelPixelBytes, size_t(854) * 480 * 4,
        kLargePixelBytes, kLargePixelBytes + 1, size_t(1920) * 1080 * 4}) {
    uint8_t* p = static_cast<uint8_t*>(AllocatePixels(bytes));
    ASSERT_NE(p, nullptr);
    // The sizes sit on both sides of each limit: one byte below the first bound only the 64-byte
    // line is promised, from that bound on the whole large unit.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (bytes < kKernelPixelBytes ? 64 : kLargePixelBytes), 0u)
        << bytes;
    // Writing the full length and reading the last byte back would fault if less memory than asked
    // for had been mapped. FreePixels is given the same size as the allocation.
    memset(p, 0xA5, bytes);
    EXPECT_EQ(p[bytes - 1], 0xA5);
    FreePixels(p, bytes);
  }
  PixelStore store(size_t(1024) * 1024 * 4, 7);
  EXPECT_EQ(store.back(), 7);
}

TEST(Resources, MiddlingPixelStoresShareLargeBlocksAndReadZeroWhenReused) {
  // Four window-sized stores (416 x 312) share one 2 MiB block on page boundaries, a fifth takes
  // another; a place given back and taken again reads zero though the store before wrote it.
  const size_t bytes = size_t(416) * 312 * 4;
  // One store is 519168 bytes, 127 pages of 4096 once rounded up. Four take 508 of the 512 pages
  // in a 2 MiB unit, so a fifth cannot fit. Dividing an address by the unit size tells which block
  // it is in.
  const uintptr_t unit = kLargePixelBytes;
  uint8_t* stores[5];
  for (uint8_t*& p : stores) {
    p = static_cast<uint8_t*>(AllocatePixels(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    // The first and last byte have to be in the same unit, so a store does not straddle two
    // blocks.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) / unit, (reinterpret_cast<uintptr_t>(p) + bytes - 1) / unit);
    // New memory is sampled at the start, middle and end and then filled with 0xA5, so that the
    // zeros looked for after reuse cannot simply be left from the first allocation.
    EXPECT_EQ(p[0] | p[bytes / 2] | p[bytes - 1], 0);
    memset(p, 0xA5, bytes);
  }
  for (int i = 1; i < 4; i++)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stores[i]) / unit, reinterpret_cast<uintptr_t>(stores[0]) / unit)
        << i;
  EXPECT_NE(reinterpret_cast<uintptr_t>(stores[4]) / unit, reinterpret_cast<uintptr_t>(stores[0]) / unit);
  // Sharing a block is only right if the places do not overlap, so each pair among the first four
  // must have one store ending before the other begins.
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++)
      EXPECT_TRUE(stores[i] + bytes <= stores[j] || stores[j] + bytes <= stores[i]) << i << j;
  FreePixels(stores[1], bytes);
  uint8_t* again = static_cast<uint8_t*>(AllocatePixels(bytes));
  // Getting the same address back proves that the place was really reused. With a different
  // address, the count of non-zero bytes below would say nothing about clearing.
  EXPECT_EQ(again, stores[1]);
  size_t nonZero = 0;
  for (size_t i = 0; i < bytes; i++) nonZero += again[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  // The slot takes the new pointer, so that the final loop frees each of the five stores once.
  stores[1] = again;
  for (uint8_t* p : stores) FreePixels(p, bytes);
}

TEST(Resources, TexturesSurfacesAndReferenceCounts) {
  DeviceFixture f(8, 8);
  f.Setup2D();
  f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  IDirect3DTexture9* t = f.MakeTexture(2, 2, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu});
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, t->GetSurfaceLevel(0, &level));
  // The failing call is given the pointer that already holds level 0, and that pointer is used and
  // released below, so a refusal must leave it as it was.
  EXPECT_EQ(D3DERR_INVALIDCALL, t->GetSurfaceLevel(1, &level));
  f.dev->SetTexture(0, t);
  // Creation, the level and the binding make three references, so two are left here. The level's
  // release leaves one, the device's, and the quad is then drawn from a texture that only the
  // device keeps alive.
  EXPECT_EQ(2u, t->Release());      // the level and the device still hold it
  EXPECT_EQ(1u, level->Release());  // shares the texture's count
  f.Quad(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(0xFF0000FFu, f.Pixel(5, 5));
  f.dev->SetTexture(0, nullptr);  // the last reference: freed

  IDirect3DTexture9* t2 = nullptr;
  // Width 0 and a width of 9000, above the 8192 limit, are invalid calls, as is a render target in
  // the managed pool. Formats the device does not offer give a different error, so a caller can
  // tell a wrong request from an unsupported one.
  const struct {
    D3DFORMAT fmt;
    DWORD usage;
    D3DPOOL pool;
    UINT w;
    HRESULT want;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, 0, D3DERR_INVALIDCALL},
      {D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, 9000, D3DERR_INVALIDCALL},
      {D3DFMT_R32F, 0, D3DPOOL_MANAGED, 4, D3DERR_NOTAVAILABLE},
      {D3DFMT_DXT5, 0, D3DPOOL_MANAGED, 4, D3DERR_NOTAVAILABLE},
      {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_MANAGED, 4, D3DERR_INVALIDCALL},
      {D3DFMT_A4R4G4B4, 0, D3DPOOL_MANAGED, 4, D3D_OK},
  };
  for (const auto& c : cases) {
    // The pointer may still hold the value of an earlier round, so a refusal has to set it to null
    // for the check below to hold.
    EXPECT_EQ(c.want, f.dev->CreateTexture(c.w, 4, 1, c.usage, c.fmt, c.pool, &t2, nullptr)) << c.fmt;
    if (SUCCEEDED(c.want))
      t2->Release();
    else
      EXPECT_EQ(nullptr, t2);
  }

  IDirect3DSurface9* s = nullptr;
  f.dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
  D3DLOCKED_RECT lr;
  // The right edge 5 is one past the width of 4. A lock outside the surface is refused, not
  // trimmed.
  RECT outside = {2, 2, 5, 3};
  EXPECT_EQ(D3DERR_INVALIDCALL, s->LockRect(&lr, &outside, 0));
  RECT inside = {1, 2, 3, 4};
  ASSERT_EQ(D3D_OK, s->LockRect(&lr, &inside, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, s->LockRect(&lr, nullptr, 0));  // already locked
  // A row is 4 pixels of 4 bytes, so the corner at column 1 of row 2 lies 2 * 16 + 4 = 36 bytes
  // in. The refused second lock used the same structure and must have left it alone.
  EXPECT_EQ(s->bits.data() + 2 * 16 + 4, (uint8_t*)lr.pBits);
  s->UnlockRect();
  EXPECT_EQ(D3DERR_INVALIDCALL, s->UnlockRect());
  // Not a render target.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetRenderTarget(0, s));
  s->Release();
}

TEST(Resources, RenderTargetsAndTheirBindings) {
  DeviceFixture f(16, 16);
  IDirect3DSurface9 *rt = nullptr, *back = nullptr, *got = nullptr;
  ASSERT_EQ(D3D_OK,
            f.dev->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &rt, nullptr));
  // The getter adds a reference. Holding the back buffer here is what allows it to be bound again
  // later, and it is released once that is done.
  f.dev->GetRenderTarget(0, &back);
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetRenderTarget(1, rt));  // one target at a time
  EXPECT_EQ(D3D_OK, f.dev->SetRenderTarget(1, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetRenderTarget(0, nullptr));
  ASSERT_EQ(D3D_OK, f.dev->SetRenderTarget(0, rt));
  D3DVIEWPORT9 vp;
  // Binding a target resets the viewport to its full size, 8 x 4. With the former 16 x 16
  // viewport, drawing would reach outside the smaller surface.
  f.dev->GetViewport(&vp);
  EXPECT_EQ(8u, vp.Width);
  EXPECT_EQ(4u, vp.Height);
  EXPECT_EQ(D3DERR_NOTFOUND, f.dev->GetRenderTarget(1, &got));
  ASSERT_EQ(D3D_OK, f.dev->GetRenderTarget(0, &got));
  EXPECT_EQ(rt, got);
  got->Release();
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFABCDEFu, 1.0f, 0);
  EXPECT_EQ(0xFFABCDEFu, ((uint32_t*)rt->Row(3))[7]);
  // The device holds the target: released by the caller, it stays usable until unbound.
  EXPECT_EQ(1u, rt->Release());
  // Binding the back buffer again drops the device's reference to the other target, the last one,
  // so that surface must not be used after this.
  f.dev->SetRenderTarget(0, back);
  back->Release();
  // No depth surface bound: depth state draws without one.
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(D3D_OK,
            f.dev->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr));
  // A depth surface is not a colour target even though it has the size of the back buffer.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->SetRenderTarget(0, ds));
  ASSERT_EQ(D3D_OK, f.dev->SetDepthStencilSurface(ds));
  ds->Release();
  ASSERT_EQ(D3D_OK, f.dev->SetDepthStencilSurface(nullptr));
  EXPECT_EQ(D3DERR_NOTFOUND, f.dev->GetDepthStencilSurface(&ds));
}

TEST(Resources, StretchRectCopiesAndScales) {
  DeviceFixture f(8, 8);
  IDirect3DSurface9 *a = nullptr, *b = nullptr;
  f.dev->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &a, nullptr);
  f.dev->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &b, nullptr);
  uint32_t px[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFFFF0000u};
  // Each row is copied by itself, because the rows of a surface need not follow each other without
  // a gap.
  memcpy(a->Row(0), px, 8);
  memcpy(a->Row(1), px + 2, 8);
  ASSERT_EQ(D3D_OK, f.dev->StretchRect(a, nullptr, b, nullptr, D3DTEXF_POINT));
  // Enlarged twice, each source pixel fills a 2 x 2 block: (1, 1) comes from the first pixel,
  // column 2 of row 0 from the second and (3, 3) from the fourth.
  EXPECT_EQ(px[0], ((uint32_t*)b->Row(1))[1]);
  EXPECT_EQ(px[1], ((uint32_t*)b->Row(0))[2]);
  EXPECT_EQ(px[3], ((uint32_t*)b->Row(3))[3]);
  // One pixel onto one pixel: with no change of scale, linear filtering has to give an exact copy
  // and must not take in neighbours from outside the source rectangle.
  RECT src = {1, 1, 2, 2}, dst = {0, 0, 1, 1};
  ASSERT_EQ(D3D_OK, f.dev->StretchRect(a, &src, b, &dst, D3DTEXF_LINEAR));
  EXPECT_EQ(px[3], ((uint32_t*)b->Row(0))[0]);
  RECT bad = {1, 1, 3, 2};
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->StretchRect(a, &bad, b, nullptr, D3DTEXF_POINT));
  // The source and the target may not be the same surface.
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->StretchRect(a, nullptr, a, nullptr, D3DTEXF_POINT));
  IDirect3DSurface9* c = nullptr;
  f.dev->CreateOffscreenPlainSurface(3, 3, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &c, nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->GetRenderTargetData(b, c));  // sizes differ
  c->Release();
  a->Release();
  b->Release();
}

// ---- robustness --------------------------------------------------------------------------------

TEST(Robustness, ExtremeAndInvalidCoordinatesDrawSafely) {
  DeviceFixture f(32, 32, true);
  f.Setup2D();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each row holds the three corners of one triangle: a huge coordinate, not-a-number, infinity, a
  // triangle of enormous extent, and three equal points with no area. They are accepted and drawn
  // as far as they can be, since a draw with bad numbers is not a bad call.
  const float bad[][6] = {{1e30f, 0, 5, 5, 0, 30},
                          {nan, nan, 5, 5, 10, 10},
                          {-inf, 3, 30, 30, 3, 30},
                          {-1e7f, -1e7f, 1e7f, 0, 0, 1e7f},
                          {5, 5, 5, 5, 5, 5}};
  f.dev->SetFVF(kFvfPC);
  for (const auto& b : bad) {
    VertexPC v[3] = {
        {b[0], b[1], 0, 0xFFFFFFFFu}, {b[2], b[3], 0, 0xFFFFFFFFu}, {b[4], b[5], 0, 0xFFFFFFFFu}};
    for (DWORD kind : {D3DPT_TRIANGLELIST, D3DPT_LINESTRIP, D3DPT_POINTLIST}) {
      // The same three vertices make one triangle, two joined line segments or three points, so
      // none of the calls reads past the array.
      UINT prims = kind == D3DPT_TRIANGLELIST ? 1 : kind == D3DPT_LINESTRIP ? 2 : 3;
      EXPECT_EQ(D3D_OK, f.dev->DrawPrimitiveUP((D3DPRIMITIVETYPE)kind, prims, v, sizeof(VertexPC)));
    }
  }
  // A perspective triangle that crosses the near plane is clipped, not wrapped around.
  D3DMATRIX proj{};
  // With this matrix w becomes the vertex's z, and the depth before division is z - 0.1, which
  // puts the near plane at z = 0.1.
  proj.m[0][0] = 1;
  proj.m[1][1] = 1;
  proj.m[2][2] = 1.0f;
  proj.m[2][3] = 1;
  proj.m[3][2] = -0.1f;
  D3DMATRIX id = Identity();
  f.dev->SetTransform(D3DTS_PROJECTION, &proj);
  f.dev->SetTransform(D3DTS_VIEW, &id);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  // The first corner has z = -5 and so a negative w, behind the eye. Dividing by it would throw
  // the corner to the opposite side of the screen, so the triangle has to be cut at the near plane
  // first.
  VertexPC t[3] = {{-1, -1, -5, 0xFFFFFFFFu}, {1, -1, 5, 0xFFFFFFFFu}, {0, 1, 5, 0xFFFFFFFFu}};
  EXPECT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(VertexPC)));
  // Pre-transformed vertices far outside are drawn as nothing.
  struct VT {
    float x, y, z, rhw;
    uint32_t c;
  } pt[3] = {{0, 0, 0, 1, 0xFFFFFFFFu}, {1e9f, 0, 0, 1, 0xFFFFFFFFu}, {0, 10, 0, 1, 0xFFFFFFFFu}};
  f.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, pt, sizeof(VT)));
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(VT)));
  f.dev->SetFVF(0x1);  // no position
  EXPECT_EQ(D3DERR_INVALIDCALL, f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, pt, sizeof(VT)));
}

TEST(Robustness, ShadersAreNotSupported) {
  DeviceFixture f(4, 4);
  // Starts as a non-null pointer that is not a shader, so that the check for null proves the
  // refused call cleared it.
  IDirect3DVertexShader9* vs = (IDirect3DVertexShader9*)&f;
  DWORD code[4] = {0xFFFE0200u, 0, 0, 0x0000FFFFu};
  EXPECT_EQ(D3DERR_NOTAVAILABLE, f.dev->CreateVertexShader(code, &vs));
  EXPECT_EQ(nullptr, vs);
  // Null selects the fixed pipeline, which this device does have, so code that unsets its shaders
  // must not get an error.
  EXPECT_EQ(D3D_OK, f.dev->SetVertexShader(nullptr));
  EXPECT_EQ(D3D_OK, f.dev->SetPixelShader(nullptr));
}

}  // namespace
}  // namespace gfxtest

namespace gfxtest {
namespace {

// Random states and random vertices, bad numbers included: every draw must stay inside the target
// and its buffers (the sanitizer build checks the memory side).
TEST(Robustness, RandomStatesAndVerticesDrawSafely) {
  DeviceFixture f(37, 23, true);
  f.Setup2D();
  // A fixed start makes a failure repeatable. It must not be zero, because shifts and
  // exclusive-ors turn zero into zero for ever.
  uint32_t seed = 0xC0FFEEu;
  // Each call advances the one shared sequence, so adding, removing or moving a call changes all
  // the states and vertices drawn after it.
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const float special[] = {0.0f,
                           -0.0f,
                           1e30f,
                           -1e30f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           0.5f,
                           36.5f,
                           -3.25f,
                           1e-30f};
  // One value in eight comes from the special list; the others run from -0.5 to 1.499 times the
  // scale. With a scale of 60 that is about -30 to 90, on both sides of the 37 pixel target. The
  // cast to int comes before the subtraction, which in unsigned arithmetic would wrap.
  auto value = [&](float scale) {
    uint32_t k = next() % 8;
    return k == 0 ? special[next() % 10] : (float)((int)(next() % 2000) - 500) / 1000.0f * scale;
  };
  std::vector<uint32_t> texels(5 * 3);
  for (auto& t : texels) t = next();
  IDirect3DTexture9* tex = f.MakeTexture(5, 3, texels);
  const D3DRENDERSTATETYPE states[] = {D3DRS_ZENABLE,
                                       D3DRS_ZWRITEENABLE,
                                       D3DRS_ALPHATESTENABLE,
                                       D3DRS_SRCBLEND,
                                       D3DRS_DESTBLEND,
                                       D3DRS_CULLMODE,
                                       D3DRS_ZFUNC,
                                       D3DRS_ALPHAREF,
                                       D3DRS_ALPHAFUNC,
                                       D3DRS_ALPHABLENDENABLE,
                                       D3DRS_FOGENABLE,
                                       D3DRS_FOGTABLEMODE,
                                       D3DRS_FOGVERTEXMODE,
                                       D3DRS_LIGHTING,
                                       D3DRS_COLORWRITEENABLE,
                                       D3DRS_STENCILENABLE,
                                       D3DRS_STENCILFAIL,
                                       D3DRS_STENCILPASS,
                                       D3DRS_STENCILFUNC,
                                       D3DRS_FILLMODE,
                                       D3DRS_SHADEMODE,
                                       D3DRS_BLENDOP,
                                       D3DRS_POINTSIZE,
                                       D3DRS_SCISSORTESTENABLE};
  // Reaches outside the target at the left and the bottom, so whenever the scissor test is
  // switched on the rectangle itself must still be limited to the target.
  RECT sc = {-5, 3, 30, 50};
  f.dev->SetScissorRect(&sc);
  for (int round = 0; round < 3000; round++) {
    // Three states change per round and the rest stay as earlier rounds left them, so odd
    // combinations build up over the 3000 rounds.
    for (int k = 0; k < 3; k++) {
      D3DRENDERSTATETYPE st = states[next() % (sizeof states / sizeof states[0])];
      // The range 0 to 11 goes beyond the defined values of several of these states, such as the
      // cull mode, so values without a meaning are drawn with too.
      DWORD v = next() % 12;
      if (st == D3DRS_POINTSIZE) {
        // The point size is read as a float, so its bits are passed on; a small integer would give
        // a size of practically zero.
        float size = value(40);
        memcpy(&v, &size, 4);
      }
      f.dev->SetRenderState(st, v);
    }
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, 1 + next() % 2);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, next() % 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, next() % 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP);
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, 1 + next() % 7);
    f.dev->SetTexture(0, next() % 3 ? tex : nullptr);
    // Seven vertices are enough for the greediest choices below: 7 points, 6 segments of a line
    // strip, or 5 triangles of a strip or fan. The members of each vertex are filled from left to
    // right, so the order of the random values is fixed.
    std::vector<VertexPNCT> v(7);
    for (auto& p : v)
      p = {value(60), value(40), value(2), value(1), value(1), value(1), next(), value(3), value(3)};
    // In one round out of four the first six vertices become two triangles in the order top left,
    // top right, bottom right, bottom right, bottom left, top left. Colours and texture
    // coordinates stay random, so the corners need not agree on them.
    if (next() % 4 == 0) {  // axis-aligned pairs, so the rectangle path sees bad numbers too
      v[1].y = v[0].y;
      v[2].x = v[1].x;
      v[3] = v[2];
      v[4].x = v[0].x;
      v[4].y = v[2].y;
      v[5] = v[0];
    }
    D3DPRIMITIVETYPE kind = (D3DPRIMITIVETYPE)(1 + next() % 6);
    UINT prims = kind == D3DPT_POINTLIST      ? 7
                 : kind == D3DPT_LINELIST     ? 3
                 : kind == D3DPT_LINESTRIP    ? 6
                 : kind == D3DPT_TRIANGLELIST ? 2
                                              : 5;
    f.dev->SetFVF(kFvfPNCT);
    // A draw must succeed whatever the states and numbers are, because each count fits the
    // vertices supplied. The assertion stops at the first failure, before later rounds change the
    // states that led to it.
    ASSERT_EQ(D3D_OK, f.dev->DrawPrimitiveUP(kind, prims, v.data(), sizeof(VertexPNCT)));
  }
  f.dev->SetTexture(0, nullptr);
  tex->Release();
}

}  // namespace
}  // namespace gfxtest
