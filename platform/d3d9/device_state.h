// The device's state, shared by the device calls (device.cpp) and the rasterizer (raster.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

class BandPool;
struct RecordedFrame;

// The last linear stretch of a texture onto a target with its texels written as they are (the
// application surface scaled onto the back buffer), so that the next one like it redoes only the
// target pixels whose texels changed and those other writes reached since.
struct StretchMemory {
  // What the stretch drew: the same key, texture and target, with nothing but noted changes between.
  struct Key {
    uint64_t tex = 0, rt = 0;  // the surfaces' serials
    int texW = 0, texH = 0, rtW = 0, rtH = 0;
    int clip[4] = {};
    bool wrapU = false, wrapV = false;
    int64_t edges[4] = {};  // the rectangle's screen edges (1/256 pixel)
    float uv[4] = {};       // its texture coordinates at the edges
    bool operator==(const Key&) const = default;
  };
  bool valid = false;
  Key key;
  uint64_t texChanges = 0;  // the texture's change count it drew
  uint64_t rtChanges = 0;   // the target's, right after it
  // Made with the key: the target's columns in blocks of blockPixels, a row's blocks a mask of
  // blockWords words; per bin of the texture's columns (binTexels each), the blocks whose pixels read
  // a texel of it with a weight; per target row, its two texel rows (rowB -1 when the lower one
  // weighs nothing). When each block's bins lie within 32 neighbours (`windows`), per block those
  // bits of a row's: from the 32-bit word windowWord (up to 30) the bits from windowShift, under
  // windowMask; per 64-bit word of a row's bits, the first and last block whose window meets it
  // (wordBlocks, the first past the last when none).
  int blockPixels = 0, blockWords = 0, binTexels = 0;
  std::vector<uint64_t> binBlocks;
  bool windows = false;
  std::vector<uint32_t> windowWord;
  std::vector<uint64_t> windowShift, windowMask;
  int32_t wordBlocks[IDirect3DSurface9::kBinWords][2] = {};
  std::vector<int32_t> rowA, rowB;
  std::vector<uint64_t> texRowBlocks;  // per texel row, the blocks reading a bin of it that changed
  std::vector<uint8_t> texRowAny;      // and whether there are any
  // The blocks each target row of the last stretch recorded redoes (blockWords a row); in use until
  // it is drawn.
  std::vector<uint64_t> masks;
  bool masksInUse = false;
  uint64_t partial = 0;  // stretches that redid only a part (for tests and the benchmark)
};

struct DeviceState {
  IDirect3D9* parent = nullptr;
  D3DPRESENT_PARAMETERS params{};
  IDirect3DSurface9* backBuffer = nullptr;    // owned by the device, resized on Reset
  IDirect3DSurface9* autoDepth = nullptr;     // owned by the device, may be null
  IDirect3DSurface9* renderTarget = nullptr;  // one reference held
  IDirect3DSurface9* depthStencil = nullptr;  // one reference held, may be null

  DWORD renderStates[D3DRS_COUNT] = {};
  DWORD samplerStates[D3DMAXSAMPLERS][D3DSAMP_COUNT] = {};
  DWORD stageStates[D3DMAXSAMPLERS][D3DTSS_COUNT] = {};
  IDirect3DTexture9* textures[D3DMAXSAMPLERS] = {};  // one reference each

  D3DMATRIX world{}, view{}, projection{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};

  D3DLIGHT9 lights[D3DMAXLIGHTS] = {};
  bool lightEnabled[D3DMAXLIGHTS] = {};
  D3DMATERIAL9 material{};

  DWORD fvf = 0;
  IDirect3DVertexDeclaration9* declaration = nullptr;  // one reference
  IDirect3DVertexBuffer9* stream = nullptr;            // one reference
  UINT streamOffset = 0, streamStride = 0;

  int sceneDepth = 0;
  PresentSink* sink = nullptr;
  uint64_t presents = 0;
  uint64_t lastPresent = 0;    // the last present's PresentChanges::frame
  bool waitForVBlank = false;  // the swap chain's presentation interval is not immediate
  PixelStore front;            // the last presented frame, back-buffer layout
  UINT frontWidth = 0, frontHeight = 0;
  int frontPitch = 0;

  std::shared_ptr<BandPool> bands;  // the drawing threads, made at the first draw that uses them
  // Draws and clears recorded with several drawing threads, drawn together by the bands at the next
  // point that needs their pixels (FinishDraws).
  std::shared_ptr<RecordedFrame> frame;
  StretchMemory stretch;
};

// Draws what the device has recorded, in order, and returns when all of it is done. Whatever reads
// or writes pixels outside the draw path calls this (or a surface's Row, Texels or Bits) first.
void FinishDraws(DeviceState& s);

// FinishDraws for every device with recorded draws (for settings that change how they are drawn;
// called when no other thread is drawing).
void FinishAllDraws();

// Sets the pixels of r (inside the surface) to (pixel & keep) | set: a clear, recorded with the
// draws when they are recorded, else done at once.
void ClearSurface(DeviceState& s, IDirect3DSurface9* surface, const RECT& r, uint32_t keep, uint32_t set);

// Draws count vertices read from `vertices` (stride bytes apart) as the given primitives with the
// device's current state. The caller has checked that the data holds all the vertices.
HRESULT DrawVertices(DeviceState& s, D3DPRIMITIVETYPE kind, UINT primitiveCount, const uint8_t* vertices,
                     UINT vertexCount, UINT stride);

// How many vertices a primitive count needs.
UINT VertexCountFor(D3DPRIMITIVETYPE kind, UINT primitiveCount);

}  // namespace d3d9
