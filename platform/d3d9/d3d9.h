// The Direct3D-9-shaped graphics device the renderer draws through, implemented by a software
// rasterizer. Names, numeric values and call shapes follow Direct3D 9 so the renderer's code reads
// the same; only the subset the runner uses exists. Pixel rules follow Direct3D 9 too: pixel centres
// at integer coordinates, top-left fill rule, z in 0..1 after projection, row-vector matrices.
// Pictures are exact and the same on every machine (integer colour arithmetic, see pixel_ops.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d9/sample_ops.h"

namespace d3d9 {

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t BOOL;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef float FLOAT;
typedef void* HWND;
typedef void* HMONITOR;
typedef uint32_t D3DCOLOR;  // 0xAARRGGBB, stored in memory as B, G, R, A

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005u;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001u;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000Eu;
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = (HRESULT)0x88760818u;
constexpr HRESULT D3DERR_NOTFOUND = (HRESULT)0x88760866u;
constexpr HRESULT D3DERR_DEVICELOST = (HRESULT)0x88760868u;
constexpr HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x88760869u;
constexpr HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8876086Au;
constexpr HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8876086Cu;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017Cu;

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_D32 = 71,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D16 = 80,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R16F = 111,
  D3DFMT_R32F = 114,
  D3DFMT_DXT1 = 0x31545844u,
  D3DFMT_DXT5 = 0x35545844u,
};

enum D3DPOOL : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3
};
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VERTEXBUFFER = 6 };
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
  D3DSWAPEFFECT_FLIPEX = 5
};
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr DWORD D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;
constexpr DWORD D3DCLEAR_STENCIL = 4;

constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x100;

// Flexible vertex format bits.
constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEX1 = 0x100;

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_POINTSIZE = 154,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
};
constexpr DWORD D3DRS_COUNT = 256;  // render state numbers stay below this

enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
  D3DBLEND_BLENDFACTOR = 14,
  D3DBLEND_INVBLENDFACTOR = 15,
  D3DBLEND_SRCCOLOR2 = 16,
  D3DBLEND_INVSRCCOLOR2 = 17,
};
enum D3DBLENDOP : uint32_t {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};
enum D3DSTENCILOP : uint32_t {
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8,
};
enum D3DFOGMODE : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DMATERIALCOLORSOURCE : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

constexpr DWORD D3DCOLORWRITEENABLE_RED = 1;
constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 2;
constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 4;
constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 8;

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
};
constexpr DWORD D3DSAMP_COUNT = 14;
enum D3DTEXTUREADDRESS : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
};
constexpr DWORD D3DTSS_COUNT = 33;
enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
};
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;

constexpr DWORD D3DMAXSAMPLERS = 8;  // samplers 0-7
constexpr DWORD D3DMAXLIGHTS = 8;

// Vertex declarations.
enum D3DDECLTYPE : uint8_t {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13,
};
struct D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};
// The element that ends a declaration: stream 0xFF, type UNUSED.
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

// ---- plain records ------------------------------------------------------------------------------

struct D3DVECTOR {
  float x, y, z;
};
struct D3DCOLORVALUE {
  float r, g, b, a;
};
struct D3DMATRIX {
  float m[4][4];
};  // row-major; vectors are rows: v' = v * M
struct RECT {
  int32_t left, top, right, bottom;
};
struct POINT {
  int32_t x, y;
};

struct D3DVIEWPORT9 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// The capability fields the renderer reads; the rest of the record does not exist here.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD RasterCaps;
  DWORD MaxTextureWidth, MaxTextureHeight;
  DWORD NumSimultaneousRTs;
  DWORD VertexShaderVersion, PixelShaderVersion;
  UINT MasterAdapterOrdinal;
  UINT NumberOfAdaptersInGroup;
  DWORD MaxActiveLights;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  uint32_t DriverVersionLowPart, DriverVersionHighPart;
  DWORD VendorId, DeviceId, SubSysId, Revision;
  DWORD WHQLLevel;
};

struct D3DDISPLAYMODE {
  UINT Width, Height, RefreshRate;
  D3DFORMAT Format;
};
struct D3DRASTER_STATUS {
  BOOL InVBlank;
  UINT ScanLine;
};
struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};
struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
};

// ---- presentation --------------------------------------------------------------------------------

// Which pixels of a surface changed since a point (the back buffer's last present), in blocks of
// kBlockPixels columns: per row `words` 64-bit words, bit b of word w for the block from column
// (64 w + b) * kBlockPixels; `rowAny` is set for the rows with a bit set. A mark may cover more
// pixels than changed, never fewer (the last block's bits may reach past the last column).
struct ChangedBlocks {
  static constexpr int kBlockPixels = 16;
  int width = 0, height = 0, words = 0;
  std::vector<uint64_t> bits;
  std::vector<uint8_t> rowAny;
  uint64_t from = 0;    // the surface's change count they start at
  uint64_t marked = 0;  // the changes since that were marked with their pixels
  // Nothing changed from the count `changes` on, for a surface of width x height.
  void Start(int w, int h, uint64_t changes);
  // The pixels of r, inside the surface, changed.
  void Mark(const RECT& r);
  // The pixels of the blocks of `block` columns set in `masks` (maskWords words a row, a row from y0
  // on for each of `rows`, the first block at column x0) changed.
  void MarkBlocks(int x0, int y0, int rows, int block, const uint64_t* masks, int maskWords);
  // Whether every change up to the count `changes` was marked.
  bool Complete(uint64_t changes) const { return changes == from + marked; }
};

// What changed in a presented frame: `frame` names this present (no two in the process alike),
// `since` the present the changes are counted from (0: none), `blocks` the pixels changed since then;
// null when that is not known, and every pixel may have changed. `segment` is the shared-memory
// segment the pixels lie in (from `segmentOffset` on; see SegmentPixelsScope), -1 when none.
struct PresentChanges {
  uint64_t frame = 0, since = 0;
  const ChangedBlocks* blocks = nullptr;
  int segment = -1;
  size_t segmentOffset = 0;
  // The presentation interval waits for the vertical blank (anything but D3DPRESENT_INTERVAL_IMMEDIATE).
  bool waitForVBlank = false;
};

// Where Present sends finished frames: the window layer implements this. Pixels are B, G, R, A bytes
// (0xAARRGGBB words), rows `pitch` bytes apart, top row first; they are valid only during the call.
class PresentSink {
 public:
  virtual ~PresentSink() = default;
  virtual void PresentFrame(const uint8_t* bgra, int width, int height, int pitch) = 0;
  // The same, told what changed since an earlier frame (a sink that keeps what it was shown need only
  // take that); by default the whole frame is taken. True when the sink goes on reading the pixels
  // after it returns (from their segment): the device then calls FinishReading before it next
  // changes them.
  virtual bool PresentFrameChanges(const uint8_t* bgra, int width, int height, int pitch,
                                   const PresentChanges&) {
    PresentFrame(bgra, width, height, pitch);
    return false;
  }
  // Whether the sink reads the changed blocks it is given: the device keeps its record of the blocks
  // drawn since the last present only then (marking them costs every draw something).
  virtual bool TakesChanges() { return true; }
  // Whether the sink reads frames from their shared-memory segment where they lie: the device then
  // keeps its back buffer in one.
  virtual bool ReadsSegments() { return false; }
  // Returns once the sink has done reading the last frame's pixels.
  virtual void FinishReading() {}
};

// ---- objects -------------------------------------------------------------------------------------

class IDirect3DDevice9;
class IDirect3DTexture9;
struct DeviceState;

// Reference counting as the renderer expects it: Release returns the count left and frees at 0.
class IUnknownLike {
 public:
  IUnknownLike() = default;
  IUnknownLike(const IUnknownLike&) = delete;
  IUnknownLike& operator=(const IUnknownLike&) = delete;
  virtual UINT AddRef();
  virtual UINT Release();

 protected:
  virtual ~IUnknownLike() = default;
  UINT refs_ = 1;
};

// Pixel memory of at least kLargePixelBytes, or of three quarters of it and more (rounding such a
// block up wastes at most a quarter: an 854 x 480 application surface), comes from the kernel in
// whole blocks of that size on a boundary of that size and is marked for huge pages where the system
// allows them: a 1,920 x 1,080 back buffer or a 1,024 x 1,024 texture page then takes a few page
// faults at its first touch instead of one per 4 KiB (thousands, a good part of a start-up). Blocks
// from kSharedPixelBytes up to that bound (a window-sized surface, a sprite's page) share such
// blocks, several to one, on page boundaries: one fault maps a huge page that holds four 416 x 312
// surfaces, where small pages took 127 faults each. Smaller blocks come from the heap on 64-byte
// lines. Every block reads as zero (the kernel's pages are; a shared block's reused part and the
// heap's are cleared). Throws std::bad_alloc as operator new does.
constexpr size_t kLargePixelBytes = size_t(2) << 20;
constexpr size_t kKernelPixelBytes = kLargePixelBytes / 4 * 3;
constexpr size_t kSharedPixelBytes = size_t(64) << 10;
void* AllocatePixels(size_t bytes);
void FreePixels(void* p, size_t bytes);
// A block mapped on its own (kKernelPixelBytes and more, not in a segment) has kPixelSlack bytes
// after its rounded length, on small pages that cost nothing until touched: a decoder may inflate a
// file's rows, a little longer than the pixels they become, where the pixels go. PixelRoom(p) is
// the bytes usable from p when p is the start of such a block (its rounded length and those), else 0.
constexpr size_t kPixelSlack = size_t(16) << 10;
size_t PixelRoom(const void* p);
// While one lives on a thread, the pixel blocks that thread allocates are made in System V
// shared-memory segments of their own (where the system gives one), which a display server can attach
// and read as they are: a back buffer shown without a copy.
class SegmentPixelsScope {
 public:
  SegmentPixelsScope();
  ~SegmentPixelsScope();
  SegmentPixelsScope(const SegmentPixelsScope&) = delete;
  SegmentPixelsScope& operator=(const SegmentPixelsScope&) = delete;
};
// The segment that holds p (its id) and p's offset in it; false when p lies in none.
bool PixelSegmentOf(const void* p, int* segment, size_t* offset);
// Brings the pages of [p, p + bytes) in ahead of their first use without changing what they hold, on
// a thread of the lowest priority (on one core it runs only while the other threads wait). Harmless
// when the block is freed meanwhile; does nothing where the system cannot, nor for a block under
// kKernelPixelBytes (starting the thread would cost more than its pages' first touch).
void PrefaultPixels(const void* p, size_t bytes);

// Allocates pixel stores on 64-byte (cache line) boundaries, so the clear's and the kernels' stores
// fall on lines the same way every run (the allocator's 16 bytes into a line measured slower).
template <class T>
struct LineAlignedAllocator {
  using value_type = T;
  LineAlignedAllocator() = default;
  template <class U>
  LineAlignedAllocator(const LineAlignedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreePixels(p, n * sizeof(T)); }
  // resize(n) and PixelStore(n) leave new bytes as the block has them: zero in a new block, so a large
  // store is not written (nor faulted in) before its pixels are. Growing into capacity already held
  // leaves what was there: write the bytes (or assign a value) then.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  bool operator==(const LineAlignedAllocator<U>&) const {
    return true;
  }
};
using PixelStore = std::vector<uint8_t, LineAlignedAllocator<uint8_t>>;

// A surface's premultiplied copy: PremultipliedTexel a texel (8 bytes, twice the texture's memory) or
// its two planes (PremultipliedPlanes: 5 bytes a texel). Copies of every surface together hold at
// most kMostBytes: one that would pass it is not made (its texture is drawn from its texels, the same
// pixels), so memory stays bounded however many textures are drawn.
class PremultipliedCopy {
 public:
  static constexpr size_t kMostBytes = size_t(64) << 20;
  PremultipliedCopy() = default;
  PremultipliedCopy(const PremultipliedCopy&) = delete;
  PremultipliedCopy& operator=(const PremultipliedCopy&) = delete;
  ~PremultipliedCopy() { Free(); }
  // Room for n texels of texelBytes each (their values unset); false, holding nothing, when the
  // bound leaves none.
  bool Make(size_t n, size_t texelBytes = sizeof(uint64_t));
  void Free();
  bool empty() const { return n_ == 0; }
  size_t size() const { return n_; }
  uint64_t* data() { return (uint64_t*)p_; }
  uint64_t& operator[](size_t i) { return data()[i]; }
  uint8_t* bytes() { return p_; }
  // What every surface's copies hold now, in bytes.
  static size_t BytesHeld();

 private:
  uint8_t* p_ = nullptr;
  size_t n_ = 0, texelBytes_ = 0;
};

// A 2D block of pixels: back buffer, render target, depth-stencil surface, texture level or a
// plain surface for read-back. A texture's level shares the texture's reference count.
class IDirect3DSurface9 : public IUnknownLike {
 public:
  UINT AddRef() override;
  UINT Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  // The whole surface when rect is null. Rectangles outside the surface are refused.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();

  // ---- storage, used by the device ----
  IDirect3DSurface9(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);
  // Bytes per pixel of the stored format (depth formats are kept as 24-bit depth + 8-bit stencil).
  static int BytesPerPixel(D3DFORMAT format);
  bool IsColor32() const { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }
  bool IsDepth() const;
  // Row y's pixels, to write. Draws the device has recorded but not drawn yet that write or read this
  // surface are finished first, so what is written here is not drawn over later and recorded draws
  // still sample the old pixels. Counts as a change (see `changes`): write through the pointer
  // before the next device call. ReadRow reads, after the recorded draws that write the surface.
  uint8_t* Row(int y) {
    if (deferred) MakeStorage();
    if (pendingDevice) FinishDraws();
    Changing();
    ++changes;
    return bits.data() + (size_t)y * pitch;
  }
  const uint8_t* ReadRow(int y) const {
    if (deferred) const_cast<IDirect3DSurface9*>(this)->MakeStorage();
    if (pendingDevice && pendingWrite) FinishDraws();
    return bits.data() + (size_t)y * pitch;
  }
  // The whole pixel store, as Row gives rows (a change) and ReadRow (no change).
  PixelStore& Bits() {
    if (deferred) MakeStorage();
    if (pendingDevice) FinishDraws();
    Changing();
    ++changes;
    return bits;
  }
  const PixelStore& ReadBits() const {
    if (deferred) const_cast<IDirect3DSurface9*>(this)->MakeStorage();
    if (pendingDevice && pendingWrite) FinishDraws();
    return bits;
  }
  // Row y for the device's own drawing, which has waited and counted the change when the draw was
  // made (the drawing threads neither wait nor count; the storage is made by then too).
  uint8_t* DrawRow(int y) { return bits.data() + (size_t)y * pitch; }
  // Draws the recorded draws of the device that uses this surface (nothing when none is pending).
  void FinishDraws() const;
  // Reallocates at a new size (device reset keeps the same object alive), contents zeroed. A depth
  // surface gets no storage yet (see `deferred`).
  void Resize(UINT w, UINT h);
  // Makes the pixel store of a deferred surface, every pixel uniformValue (nothing when it has one).
  // On the calling thread, before anything hands out its pixels.
  void MakeStorage();
  // Rebuilds the 32-bit copy that sampling reads for formats other than A8R8G8B8.
  void RefreshExpanded();
  // The 32-bit pixels sampling reads: the bits themselves for A8R8G8B8, else the expanded copy.
  const uint32_t* Texels() const;
  // Texels() made ready for untinted blending by source alpha (PremultipliedTexel each), made again
  // whenever `changes` has moved since. Only on the calling thread, when a draw that samples it is
  // made (never by the drawing threads); freed when found out of date. Null when there are no
  // texels, while locked for writing (the caller may be writing them), for the first draw after a
  // change (made for the next, so a texture changed before every draw is never copied) and when the
  // copies' bound (PremultipliedCopy::kMostBytes) leaves no room for it.
  const uint64_t* Premultiplied();
  static constexpr size_t kMaxPremultipliedTexels = size_t(2048) * 2048;
  // The same texels in two planes, for upright rows read one texel a pixel (PremultipliedRows): the
  // texels' own terms, PremultipliedTexel's low four bytes, then the weights 255 - alpha, a byte each
  // (at P + width * height). Made, kept and refused as Premultiplied is, apart from it.
  const uint32_t* PremultipliedPlanes();
  // Whether every texel of r (inside the surface) holds one value, and which (*value): found by
  // reading them once, then kept for the last few rectangles asked about until `changes` moves. Only
  // on the calling thread, when a draw that samples them is made; false while locked for writing.
  bool UniformTexels(const RECT& r, uint32_t* value);
  // Whether every texel of r (inside the surface) is opaque (alpha 255): found and kept as
  // UniformTexels' answer is, beside it.
  bool OpaqueTexels(const RECT& r);

  UINT width, height;
  D3DFORMAT format;
  DWORD usage;
  D3DPOOL pool;
  int pitch;
  PixelStore bits;
  std::vector<uint32_t> expanded;
  IUnknownLike* container = nullptr;  // the texture this surface is level 0 of
  bool locked = false;
  // Bumped by everything that may change the pixels (Row, Bits, a lock for writing and its unlock,
  // Resize, RefreshExpanded, the device drawing or clearing into it, copies into it): copies made
  // from the texels compare it with the count they were made at. Only the calling thread touches it.
  uint64_t changes = 1;
  // Set by a clear of the whole surface to one value: while `changes` still equals `uniformAt`, every
  // pixel holds `uniformValue`, so clearing it again to the same value is left out (a 2D frame clears
  // a depth buffer it never drew into once a frame).
  uint64_t uniformAt = 0;
  uint32_t uniformValue = 0;
  // A depth surface has no pixel store until something reads or writes its pixels other than a clear
  // of the whole surface (a draw testing or writing depth or stencil, a lock, Row, Bits): until then
  // every pixel is uniformValue, which whole clears set. A 2D game never draws with depth, so its
  // back buffer's depth surface (8 MiB at 1,920 x 1,080) is never allocated nor written.
  bool deferred = false;
  bool lockedForWrite = false;
  RECT lockedRect{};  // the rectangle of the lock held

  // ---- where the pixels changed, so a stretch of one surface onto another redoes only that ----
  // Tells surfaces apart where an address may be used again by a later one: never reused.
  uint64_t serial;
  // A change (as ++changes) that wrote pixels inside r (at most; more is harmless).
  void NoteWrite(const RECT& r);
  // Starts the list of regions written from the present change count on.
  void StartWritten();
  // Whether every change since `writtenFrom` was noted with its region (no other path has counted
  // one, and the list has not run over): then `written` holds every pixel changed since.
  bool WrittenKnown() const { return !writtenAll && changes == writtenFrom + writtenCount; }
  static constexpr int kMaxWritten = 16;
  uint64_t writtenFrom = 0, writtenCount = 0;
  int writtenN = 0;
  bool writtenAll = false;
  RECT written[kMaxWritten];
  // Set on a stretch's target and on a back buffer whose changes a sink takes: draws into it work out
  // the region they may write (else they count a change without one).
  bool trackWrites = false;
  // The back buffer's alone (made at its first present): the pixels changed since the last present,
  // so that a window showing the frames takes only those. Marked by every change that knows its region.
  std::unique_ptr<ChangedBlocks> shownChanges;
  // The sink still reading the pixels as the last present left them (PresentSink::FinishReading).
  // Whatever changes the pixels calls Changing first (with the change counts), which waits for it.
  PresentSink* reader = nullptr;
  void Changing() {
    if (reader) FinishReader();
  }
  void FinishReader();
  // The texels a same-size copy into this surface changed (StretchRect), accumulated while the copies
  // follow each other with no other change between: from change count `changedFrom` to
  // `changedTo`, per texel row kBinWords words with a bit for each `binTexels` columns (bit x /
  // binTexels of the row's words).
  std::vector<uint64_t> changedBins;
  int binTexels = 0;
  uint64_t changedFrom = 0, changedTo = 0;
  static constexpr int kBinWords = 16;
  // A texel, or the power of two that keeps a row's bins in kBinWords words.
  static int BinTexels(UINT width) {
    int bin = 1;
    while ((int64_t)bin * 64 * kBinWords < (int64_t)width) bin *= 2;
    return bin;
  }
  // What is known of a rectangle's texels: each answer found the first time it is asked (-1 until
  // then).
  struct KnownTexels {
    RECT r;
    uint32_t value;
    int8_t uniform, opaque;
  };
  static constexpr int kKnownTexels = 4;
  KnownTexels knownTexels[kKnownTexels];
  int knownTexelsCount = 0, knownTexelsNext = 0;
  uint64_t knownTexelsAt = 0;  // the changes count they hold for
  // r's entry (made when new, the oldest making way) and the texels in *texels; null when nothing
  // may be known of them.
  KnownTexels* KnownFor(const RECT& r, const uint32_t** texels);
  PremultipliedCopy premultiplied;
  uint64_t premultipliedAt = 0;       // the changes count it was made at
  uint64_t premultipliedAskedAt = 0;  // and the one the last draw that wanted it saw
  PremultipliedCopy premultipliedPlanes;
  uint64_t premultipliedPlanesAt = 0, premultipliedPlanesAskedAt = 0;
  // Texels() inside a border wrapped or clamped on each axis (index wrapU + 2 * wrapV), for the
  // linear-filtered one-pass rows; made on the calling thread when such a draw is made, again
  // whenever `changes` has moved since (a change draws every recorded draw that reads the old copy
  // first). Null as Premultiplied is: no texels, locked for writing, the first draw after a change,
  // larger than kMaxPremultipliedTexels.
  const PaddedTexels* Padded(bool wrapU, bool wrapV);
  PaddedTexels padded[4];
  uint64_t paddedAt[4] = {};       // the changes count each was made at
  uint64_t paddedAskedAt[4] = {};  // and the one the last draw that wanted it saw
  // Set while draws recorded by this device and not drawn yet read (as a texture) or write (as a
  // target or depth surface) this surface; cleared when they are drawn.
  DeviceState* pendingDevice = nullptr;
  bool pendingRead = false, pendingWrite = false;

 protected:
  ~IDirect3DSurface9() override = default;
};

// A texture with one level (the renderer never asks for more; level counts above 1 are stored as 1).
class IDirect3DTexture9 : public IUnknownLike {
 public:
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
  DWORD GetLevelCount() { return 1; }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(UINT level);
  HRESULT AddDirtyRect(const RECT*) { return D3D_OK; }
  void PreLoad() {}
  DWORD SetPriority(DWORD) { return 0; }

  // The last release waits for recorded draws that still read or write the texture.
  UINT Release() override;

  explicit IDirect3DTexture9(IDirect3DSurface9* level0) : level(level0) {}
  IDirect3DSurface9* level;

 protected:
  ~IDirect3DTexture9() override;
};

class IDirect3DVertexBuffer9 : public IUnknownLike {
 public:
  // SizeToLock 0 means "to the end". Ranges past the end are refused.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock() { return D3D_OK; }
  void PreLoad() {}

  IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf) : data(length), usage(usage), fvf(fvf) {}
  // Zero bytes from the pixel stores' memory, not written at its making: the renderer's 284 KB buffer
  // shares a huge page with the surfaces, or its pages come at their first write (a frame writes few).
  PixelStore data;
  DWORD usage, fvf;

 protected:
  ~IDirect3DVertexBuffer9() override = default;
};

class IDirect3DVertexDeclaration9 : public IUnknownLike {
 public:
  // With elements null, *count receives the number of elements including the end marker.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count);

  std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker

 protected:
  ~IDirect3DVertexDeclaration9() override = default;
};

// Programmable shaders are not supported (caps report version 0); these exist for the signatures.
class IDirect3DVertexShader9 : public IUnknownLike {};
class IDirect3DPixelShader9 : public IUnknownLike {};

class IDirect3DDevice9 : public IUnknownLike {
 public:
  // ---- frame, loss and reset ----
  HRESULT TestCooperativeLevel() { return D3D_OK; }  // a software device is never lost
  // Reallocates the back buffer and the automatic depth-stencil surface; keeps every other state,
  // lights and material included.
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);
  HRESULT Present(const RECT* src, const RECT* dst, HWND window, const void* dirty);
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest);
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status);
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  HRESULT BeginScene();
  HRESULT EndScene();
  // Rectangles, when given, are clipped to the viewport like the whole-target clear.
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT EvictManagedResources() { return D3D_OK; }

  // ---- state ----
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX* matrix);
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value);
  HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture);
  HRESULT GetTexture(DWORD stage, IDirect3DTexture9** texture);
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT GetLight(DWORD index, D3DLIGHT9* light);
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT GetLightEnable(DWORD index, BOOL* enable);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT GetMaterial(D3DMATERIAL9* material);

  // ---- vertices and drawing ----
  HRESULT SetFVF(DWORD fvf);
  HRESULT GetFVF(DWORD* fvf);
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl);
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE kind, UINT startVertex, UINT primitiveCount);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE kind, UINT primitiveCount, const void* vertices, UINT stride);

  // ---- resources ----
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle);
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void* sharedHandle);
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                             DWORD msQuality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD msQuality, BOOL discard, IDirect3DSurface9** surface,
                                    void* sharedHandle);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle);
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
  // Copies between 32-bit colour surfaces; a size change is scaled with point or linear filtering.
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter);
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);

  // ---- shaders: not supported; creation fails, a null shader is accepted ----
  HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader);
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT SetVertexShaderConstantF(UINT reg, const float* data, UINT count);
  HRESULT SetVertexShaderConstantI(UINT reg, const int* data, UINT count);
  HRESULT SetVertexShaderConstantB(UINT reg, const BOOL* data, UINT count);
  HRESULT SetPixelShaderConstantF(UINT reg, const float* data, UINT count);
  HRESULT SetPixelShaderConstantI(UINT reg, const int* data, UINT count);
  HRESULT SetPixelShaderConstantB(UINT reg, const BOOL* data, UINT count);

  // ---- this system's own additions ----
  // Frames go to the sink on Present; with none (headless) they stay in memory, where
  // GetFrontBufferData reads them. The sink must outlive the device or be replaced first.
  void SetPresentSink(PresentSink* sink);
  // Number of Present calls so far.
  uint64_t PresentCount() const;

  explicit IDirect3DDevice9(DeviceState* state) : s_(state) {}
  DeviceState* state() { return s_; }

 protected:
  ~IDirect3DDevice9() override;

 private:
  DeviceState* s_;
};

class IDirect3D9 : public IUnknownLike {
 public:
  UINT GetAdapterCount() { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id);
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HMONITOR GetAdapterMonitor(UINT adapter);
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
  // Only D3DMULTISAMPLE_NONE is available.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* qualityLevels);
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

 protected:
  ~IDirect3D9() override = default;
};

// Null for a version other than D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The display the adapter reports (the window layer sets the real one; 1920 x 1080 at 60 Hz until then).
void SetAdapterDisplayMode(UINT width, UINT height, UINT refreshRate);

// Writes a colour surface as an 8-bit RGBA PNG (alpha kept as stored). D3D_OK, or E_FAIL when the
// surface is not a colour surface or the file cannot be written.
HRESULT SaveSurfaceToPng(IDirect3DSurface9* surface, const char* path);
// The device's back buffer as it is now (a frame being drawn, or the last one finished).
HRESULT SaveBackBufferToPng(IDirect3DDevice9* device, const char* path);

// Blending and modulation use SIMD (SSE2, and AVX2 where the processor has it); tests switch to the
// scalar path to check that both give the same pixels. Returns the previous setting.
bool SetSimdEnabled(bool enabled);

}  // namespace d3d9
