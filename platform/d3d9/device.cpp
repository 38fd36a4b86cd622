// Device creation, resources and state of the software device. Drawing is in raster.cpp.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/pixel_ops.h"
#include "platform/system/system.h"

namespace d3d9 {

namespace {

static_assert(kLargePixelBytes == size_t(2) << 20, "large blocks are the system's large pages");

// A last large page of which less than this is used keeps small pages. A large page costs one fault
// and the clearing of 2 MiB (0.07 ms measured); small pages a fault each (about 2.6 us on a virtual
// machine, a few hundred nanoseconds on bare metal): past a few hundred kilobytes the large page is
// the cheaper one.
constexpr size_t kSmallTailBytes = size_t(256) << 10;

// `len` bytes (a whole number of kLargePixelBytes) on a boundary of kLargePixelBytes, marked for huge
// pages; with `used` given, a last large page of which less than kSmallTailBytes is used keeps small
// pages (a decoder's rows of a 1,024 x 1,024 page, 4 MiB and a row's filter bytes, would otherwise have
// the kernel clear a whole large page for the last kilobyte).
uint8_t* MapLargeBlock(size_t len, size_t used = 0, size_t after = 0) {
  void* p = sys::MapLargePages(len, after);
  if (!p) throw std::bad_alloc();
  const size_t tail = used % kLargePixelBytes;
#ifdef MADV_NOHUGEPAGE
  if (used > kLargePixelBytes && tail > 0 && tail < kSmallTailBytes)
    madvise(static_cast<uint8_t*>(p) + (len - kLargePixelBytes), kLargePixelBytes, MADV_NOHUGEPAGE);
#endif
  return static_cast<uint8_t*>(p);
}

// Blocks from kSharedPixelBytes to kKernelPixelBytes, placed first-fit in shared large blocks.
constexpr size_t kSharedUnit = 4096;
struct SharedBlock {
  uint8_t* base;
  size_t fresh;  // from this offset on nothing was ever handed out: still the kernel's zeros
  std::vector<std::pair<size_t, size_t>> used;  // offset and length of each block in it, by offset
};
struct SharedBlocks {
  std::mutex mutex;
  std::vector<SharedBlock> blocks;
};
// Never destroyed: a store may be freed by another static object's destructor at exit.
SharedBlocks& Shared() {
  static SharedBlocks* shared = new SharedBlocks;
  return *shared;
}

// An offset in `b` where `len` bytes are free, or kLargePixelBytes.
size_t FindRoom(const SharedBlock& b, size_t len) {
  size_t at = 0;
  for (const auto& [offset, length] : b.used) {
    if (offset - at >= len) return at;
    at = offset + length;
  }
  return kLargePixelBytes - at >= len ? at : kLargePixelBytes;
}

void* AllocateShared(size_t bytes) {
  const size_t len = (bytes + kSharedUnit - 1) & ~(kSharedUnit - 1);
  SharedBlocks& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  std::vector<SharedBlock>& blocks = shared.blocks;
  SharedBlock* block = nullptr;
  size_t at = kLargePixelBytes;
  for (SharedBlock& b : blocks)
    if ((at = FindRoom(b, len)) != kLargePixelBytes) {
      block = &b;
      break;
    }
  if (!block) {
    blocks.reserve(blocks.size() + 1);  // may throw before the new block is mapped
    blocks.push_back({MapLargeBlock(kLargePixelBytes), 0, {}});
    block = &blocks.back();
    at = 0;
  }
  auto pos = std::lower_bound(block->used.begin(), block->used.end(), std::make_pair(at, size_t(0)));
  block->used.insert(pos, {at, len});
  // Only what an earlier block wrote needs clearing; pages past `fresh` come zero at their first touch.
  if (at < block->fresh) std::memset(block->base + at, 0, std::min(at + len, block->fresh) - at);
  block->fresh = std::max(block->fresh, at + len);
  return block->base + at;
}

void FreeShared(void* p) {
  SharedBlocks& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  std::vector<SharedBlock>& blocks = shared.blocks;
  for (size_t i = 0; i < blocks.size(); i++) {
    SharedBlock& b = blocks[i];
    if ((uint8_t*)p < b.base || (uint8_t*)p >= b.base + kLargePixelBytes) continue;
    const size_t offset = size_t((uint8_t*)p - b.base);
    auto it = std::lower_bound(b.used.begin(), b.used.end(), std::make_pair(offset, size_t(0)));
    if (it != b.used.end() && it->first == offset) b.used.erase(it);
    // An empty block goes back to the system unless it is the only one left empty: a surface freed
    // and made again (a resize, a room change) then finds its pages still there.
    if (b.used.empty()) {
      bool otherEmpty = false;
      for (size_t j = 0; j < blocks.size(); j++)
        otherEmpty = otherEmpty || (j != i && blocks[j].used.empty());
      if (otherEmpty) {
        munmap(b.base, kLargePixelBytes);
        blocks.erase(blocks.begin() + std::ptrdiff_t(i));
      }
    }
    return;
  }
}

// Blocks of kKernelPixelBytes and more, mapped on their own with kPixelSlack bytes after them: their
// start and their length without those bytes.
struct LargeBlocks {
  std::mutex mutex;
  std::vector<std::pair<uint8_t*, size_t>> list;
};
LargeBlocks& LargeList() {
  static LargeBlocks* large = new LargeBlocks;  // never destroyed, as Shared()
  return *large;
}

void* AllocateLarge(size_t bytes) {
  const size_t len = (bytes + kLargePixelBytes - 1) & ~(kLargePixelBytes - 1);
  uint8_t* p = MapLargeBlock(len, bytes, kPixelSlack);
  LargeBlocks& large = LargeList();
  std::lock_guard<std::mutex> lock(large.mutex);
  try {
    large.list.push_back({p, len});
  } catch (...) {
    munmap(p, len + kPixelSlack);
    throw;
  }
  return p;
}

void FreeLarge(void* p, size_t bytes) {
  const size_t len = (bytes + kLargePixelBytes - 1) & ~(kLargePixelBytes - 1);
  LargeBlocks& large = LargeList();
  {
    std::lock_guard<std::mutex> lock(large.mutex);
    for (size_t i = 0; i < large.list.size(); i++)
      if (large.list[i].first == p) {
        large.list.erase(large.list.begin() + std::ptrdiff_t(i));
        break;
      }
  }
  munmap(p, len + kPixelSlack);
}

// Blocks in System V shared-memory segments (see SegmentPixelsScope), by address.
struct Segment {
  uint8_t* base;
  size_t length;
  int id;
};
struct Segments {
  std::mutex mutex;
  std::vector<Segment> list;
  std::atomic<size_t> count{0};  // list.size(), read without the lock by every free
};
Segments& SegmentList() {
  static Segments* segments = new Segments;  // never destroyed, as Shared()
  return *segments;
}
thread_local int t_segmentScopes = 0;

void* AllocateSegment(size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t length = (bytes + page - 1) & ~(page - 1);
  const int id = shmget(IPC_PRIVATE, length, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* p = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment goes when the last process lets go of it, even after a
  // crash, and this system still lets a display server attach it until then.
  shmctl(id, IPC_RMID, nullptr);
  if (p == reinterpret_cast<void*>(-1)) return nullptr;
  madvise(p, length, MADV_HUGEPAGE);  // where shared memory has huge pages on request
  Segments& segments = SegmentList();
  std::lock_guard<std::mutex> lock(segments.mutex);
  try {
    segments.list.push_back({static_cast<uint8_t*>(p), length, id});
  } catch (...) {
    shmdt(p);
    throw;
  }
  segments.count.store(segments.list.size());
  return p;
}

bool FreeSegment(void* p) {
  Segments& segments = SegmentList();
  if (segments.count.load() == 0) return false;
  std::lock_guard<std::mutex> lock(segments.mutex);
  for (size_t i = 0; i < segments.list.size(); i++) {
    if (segments.list[i].base != p) continue;
    shmdt(p);
    segments.list.erase(segments.list.begin() + std::ptrdiff_t(i));
    segments.count.store(segments.list.size());
    return true;
  }
  return false;
}

}  // namespace

SegmentPixelsScope::SegmentPixelsScope() { ++t_segmentScopes; }
SegmentPixelsScope::~SegmentPixelsScope() { --t_segmentScopes; }

bool PixelSegmentOf(const void* p, int* segment, size_t* offset) {
  Segments& segments = SegmentList();
  if (!p || segments.count.load() == 0) return false;
  std::lock_guard<std::mutex> lock(segments.mutex);
  for (const Segment& s : segments.list) {
    if ((const uint8_t*)p < s.base || (const uint8_t*)p >= s.base + s.length) continue;
    *segment = s.id;
    *offset = size_t((const uint8_t*)p - s.base);
    return true;
  }
  return false;
}

void* AllocatePixels(size_t bytes) {
  // A segment's pages come zero, as the kernel's do; where none can be had, ordinary memory serves.
  if (t_segmentScopes > 0 && bytes > 0)
    if (void* p = AllocateSegment(bytes)) return p;
  if (bytes < kSharedPixelBytes) return std::memset(::operator new (bytes, std::align_val_t{64}), 0, bytes);
  if (bytes < kKernelPixelBytes) return AllocateShared(bytes);
  return AllocateLarge(bytes);
}

size_t PixelRoom(const void* p) {
  LargeBlocks& large = LargeList();
  std::lock_guard<std::mutex> lock(large.mutex);
  for (const auto& [base, len] : large.list)
    if (base == p) return len + kPixelSlack;
  return 0;
}

void PrefaultPixels(const void* p, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it
#endif
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = uintptr_t(p) & ~(page - 1), end = (uintptr_t(p) + bytes + page - 1) & ~(page - 1);
  // A smaller block lies on a shared huge page or the heap: its first touch costs less than a thread.
  if (!p || bytes < kKernelPixelBytes || end <= start) return;
  try {
    std::thread([start, end] {
      setpriority(PRIO_PROCESS, id_t(gettid()), 19);
      madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }).detach();
  } catch (...) {  // no thread to be had: the pages come in at their first use as before
  }
}

void FreePixels(void* p, size_t bytes) {
  if (!p || FreeSegment(p)) return;
  if (bytes < kSharedPixelBytes) {
    ::operator delete (p, std::align_val_t{64});
    return;
  }
  if (bytes < kKernelPixelBytes) {
    FreeShared(p);
    return;
  }
  FreeLarge(p, bytes);
}

namespace {

UINT g_displayWidth = 1920, g_displayHeight = 1080, g_displayRefresh = 60;

// Largest texture or surface side accepted; also the value the caps report.
constexpr UINT kMaxSide = 8192;
// Largest primitive count of one draw; keeps every vertex count and byte offset far from overflow.
constexpr UINT kMaxPrimitives = 0xFFFFF;

inline DWORD FloatBits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

template <class T>
void Assign(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

bool IsColorFormat(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A4R4G4B4;
}
bool IsDepthFormat(D3DFORMAT f) {
  return f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D16 || f == D3DFMT_D32;
}

IDirect3DSurface9* NewSurface(UINT w, UINT h, D3DFORMAT f, DWORD usage, D3DPOOL pool) {
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  return new (std::nothrow) IDirect3DSurface9(w, h, f, usage, pool);
}

void SetDefaults(DeviceState& s) {
  DWORD* rs = s.renderStates;
  rs[D3DRS_ZENABLE] = s.params.EnableAutoDepthStencil ? 1 : 0;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  for (DWORD i = 0; i < D3DMAXSAMPLERS; i++) {
    DWORD* ss = s.samplerStates[i];
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    DWORD* ts = s.stageStates[i];
    ts[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = i;
  }
  D3DMATRIX id{};
  for (int i = 0; i < 4; i++) id.m[i][i] = 1;
  s.world = s.view = s.projection = id;
}

void ResetViewport(DeviceState& s, IDirect3DSurface9* rt) {
  s.viewport = {0, 0, rt ? rt->width : 0, rt ? rt->height : 0, 0.0f, 1.0f};
  s.scissor = {0, 0, (int32_t)(rt ? rt->width : 0), (int32_t)(rt ? rt->height : 0)};
}

// Creates or resizes the back buffer and the automatic depth surface from the parameters.
HRESULT MakeSwapChain(DeviceState& s, D3DPRESENT_PARAMETERS* p) {
  if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
    p->BackBufferWidth = g_displayWidth;
    p->BackBufferHeight = g_displayHeight;
  }
  if (p->BackBufferWidth > kMaxSide || p->BackBufferHeight > kMaxSide) return D3DERR_INVALIDCALL;
  if (p->BackBufferFormat == D3DFMT_UNKNOWN) p->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p->BackBufferFormat != D3DFMT_A8R8G8B8 && p->BackBufferFormat != D3DFMT_X8R8G8B8)
    return D3DERR_NOTAVAILABLE;
  if (p->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  if (p->EnableAutoDepthStencil && !IsDepthFormat(p->AutoDepthStencilFormat)) return D3DERR_NOTAVAILABLE;
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  s.waitForVBlank = p->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
  if (s.backBuffer) {
    s.backBuffer->format = p->BackBufferFormat;
    // A sink that reads the frames where they lie gets a back buffer it can read so.
    std::optional<SegmentPixelsScope> inSegment;
    if (s.sink && s.sink->ReadsSegments()) inSegment.emplace();
    s.backBuffer->Resize(p->BackBufferWidth, p->BackBufferHeight);
  } else {
    s.backBuffer = NewSurface(p->BackBufferWidth, p->BackBufferHeight, p->BackBufferFormat,
                              D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    if (!s.backBuffer) return E_OUTOFMEMORY;
  }
  if (p->EnableAutoDepthStencil) {
    if (s.autoDepth) {
      s.autoDepth->format = p->AutoDepthStencilFormat;
      s.autoDepth->Resize(p->BackBufferWidth, p->BackBufferHeight);
    } else {
      s.autoDepth = NewSurface(p->BackBufferWidth, p->BackBufferHeight, p->AutoDepthStencilFormat,
                               D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
      if (!s.autoDepth) return E_OUTOFMEMORY;
    }
  } else if (s.autoDepth) {
    s.autoDepth->Release();
    s.autoDepth = nullptr;
  }
  s.params = *p;
  Assign(s.renderTarget, s.backBuffer);
  Assign(s.depthStencil, s.autoDepth);
  ResetViewport(s, s.backBuffer);
  return D3D_OK;
}

bool RectInside(const RECT& r, UINT w, UINT h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (UINT)r.right <= w &&
         (UINT)r.bottom <= h;
}

// Whether a copy made from a surface's texels serves the draw that asks (Premultiplied, Padded):
// yes when made at the present change count (and `fits`, of the present size). Else the first draw
// to ask after a change samples the texture as it is and the old copy is freed (`drop`): a copy
// might serve that one draw only, as for a target drawn anew every frame; a draw asking again
// unchanged has it made (`make`, false when it could not be). Made again only after a change,
// which has drawn every recorded draw that read the old copy.
template <class Make, class Drop>
bool CopyServes(uint64_t changes, bool fits, uint64_t& madeAt, uint64_t& askedAt, Make make, Drop drop) {
  if (madeAt == changes && fits) return true;
  if (askedAt != changes) {
    askedAt = changes;
    drop();
    return false;
  }
  if (!make()) return false;
  madeAt = changes;
  return true;
}

// Copies columns [x0, x1) of a row (each pixel | alpha) from `from` into `to` (both the rows' starts),
// bin by bin, and sets in `bins` (bit x / bin) those whose pixels changed; unchanged bins are not
// written.
void CopyComparing(uint32_t* to, const uint32_t* from, int x0, int x1, int bin, uint32_t alpha,
                   uint64_t* bins) {
  for (int x = x0; x < x1;) {
    const int end = std::min(x1, (x / bin + 1) * bin);
    uint32_t diff = 0;
    for (int i = x; i < end; i++) diff |= to[i] ^ (from[i] | alpha);
    if (diff) {
      bins[x / bin / 64] |= uint64_t(1) << (x / bin % 64);
      for (int i = x; i < end; i++) to[i] = from[i] | alpha;
    }
    x = end;
  }
}

#if defined(__SSE2__)
// A step's bins that changed, a bit each, from a bit per pixel that changed (`px`, `pixels` of them:
// 16 or 32, starting on a bin; bins are powers of two).
inline uint64_t BinsOfStep(uint32_t px, int pixels, int bin) {
  if (bin == 1) return px;
  if (bin >= pixels) return 1;
  for (int k = 1; k < bin; k <<= 1) px |= px >> k;  // each bin's first bit: any of its pixels
  // Those bits gathered, halving their spacing a step.
  if (bin == 2) {
    px &= 0x55555555u;
    px = (px | px >> 1) & 0x33333333u;
    px = (px | px >> 2) & 0x0F0F0F0Fu;
    px = (px | px >> 4) & 0x00FF00FFu;
    return (px | px >> 8) & ((1u << (pixels / 2)) - 1);
  }
  if (bin == 4) {
    px &= 0x11111111u;
    px = (px | px >> 3) & 0x03030303u;
  } else if (bin == 8) {
    px &= 0x01010101u;
  } else {
    px &= 0x00010001u;
  }
  if (bin <= 8) px = (px | px >> (bin == 4 ? 6 : 7)) & (bin == 4 ? 0x000F000Fu : 0x00030003u);
  return (px | px >> (bin == 4 ? 12 : bin == 8 ? 14 : 15)) & ((1u << (pixels / bin)) - 1);
}

// The SIMD compares ask for both rows' lines this many pixels ahead: the two surfaces lie past the
// core's own caches by then (the picture just drawn, its copy a frame old), and the processor's own
// fetching ahead left the compare waiting on them (level 98's compare about twice as fast, a few per
// cent of its frame). Past a row's end they are the next row's first lines, or none of the store's
// (the address is only formed as an integer, and a prefetch never faults).
constexpr int kCompareAhead = 512;
inline void PrefetchAhead(const uint32_t* p) {
  _mm_prefetch((const char*)((uintptr_t)p + kCompareAhead * sizeof(uint32_t)), _MM_HINT_T0);
}

// The same, sixteen pixels a step (bins are powers of two from four: a step's bins lie in one
// word): only the pixels that changed are written (a masked store), with no branch on the pixels.
__attribute__((target("avx2"))) void CopyComparingAvx2(uint32_t* to, const uint32_t* from, int x0, int x1,
                                                       int bin, uint32_t alpha, uint64_t* bins) {
  const __m256i a = _mm256_set1_epi32((int)alpha), zero = _mm256_setzero_si256();
  const int first = std::min(x1, (x0 + 15) / 16 * 16), last = std::max(first, x1 / 16 * 16);
  CopyComparing(to, from, x0, first, bin, alpha, bins);
  CopyComparing(to, from, last, x1, bin, alpha, bins);
  for (int x = first; x < last; x += 16) {
    PrefetchAhead(from + x);
    PrefetchAhead(to + x);
    const __m256i v0 = _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(from + x)), a);
    const __m256i v1 = _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(from + x + 8)), a);
    const __m256i same0 = _mm256_cmpeq_epi32(_mm256_loadu_si256((const __m256i*)(to + x)), v0);
    const __m256i same1 = _mm256_cmpeq_epi32(_mm256_loadu_si256((const __m256i*)(to + x + 8)), v1);
    const __m256i ones = _mm256_cmpeq_epi32(zero, zero);
    _mm256_maskstore_epi32((int*)(to + x), _mm256_xor_si256(same0, ones), v0);
    _mm256_maskstore_epi32((int*)(to + x + 8), _mm256_xor_si256(same1, ones), v1);
    // A bit per pixel that changed, then one per bin of them.
    uint32_t px = ~(uint32_t)(_mm256_movemask_ps(_mm256_castsi256_ps(same0)) |
                              _mm256_movemask_ps(_mm256_castsi256_ps(same1)) << 8) &
                  0xFFFFu;
    if (px) bins[x / bin / 64] |= BinsOfStep(px, 16, bin) << (x / bin % 64);
  }
}

// The same with AVX-512BW, 32 pixels a step (a step's bins lie in one word too); a short last step
// under a mask.
__attribute__((target("avx512f,avx512bw"))) void CopyComparing512(uint32_t* to, const uint32_t* from, int x0,
                                                                  int x1, int bin, uint32_t alpha,
                                                                  uint64_t* bins) {
  const __m512i a = _mm512_set1_epi32((int)alpha);
  const int first = std::min(x1, (x0 + 31) / 32 * 32);
  CopyComparing(to, from, x0, first, bin, alpha, bins);
  int x = first;
  if (bin ==
      1)  // bins of a texel (most surfaces): whole steps with plain loads, their bits kept as they come
    for (; x + 32 <= x1; x += 32) {
      for (int k = 0; k < 32; k += 16) {
        PrefetchAhead(from + x + k);
        PrefetchAhead(to + x + k);
      }
      const __m512i v0 = _mm512_or_si512(_mm512_loadu_si512((const void*)(from + x)), a);
      const __m512i v1 = _mm512_or_si512(_mm512_loadu_si512((const void*)(from + x + 16)), a);
      const __mmask16 c0 = _mm512_cmpneq_epi32_mask(_mm512_loadu_si512((const void*)(to + x)), v0);
      const __mmask16 c1 = _mm512_cmpneq_epi32_mask(_mm512_loadu_si512((const void*)(to + x + 16)), v1);
      _mm512_mask_storeu_epi32(to + x, c0, v0);
      _mm512_mask_storeu_epi32(to + x + 16, c1, v1);
      bins[x / 64] |= (uint64_t)((uint32_t)c0 | (uint32_t)c1 << 16) << (x % 64);
    }
  for (; x < x1; x += 32) {
    const uint32_t live = x1 - x >= 32 ? ~0u : (1u << (x1 - x)) - 1;
    const __mmask16 l0 = (__mmask16)live, l1 = (__mmask16)(live >> 16);
    for (int k = 0; k < 32; k += 16) {
      PrefetchAhead(from + x + k);
      PrefetchAhead(to + x + k);
    }
    const __m512i v0 = _mm512_or_si512(_mm512_maskz_loadu_epi32(l0, from + x), a);
    const __m512i v1 = _mm512_or_si512(_mm512_maskz_loadu_epi32(l1, from + x + 16), a);
    const __mmask16 c0 = _mm512_mask_cmpneq_epi32_mask(l0, _mm512_maskz_loadu_epi32(l0, to + x), v0);
    const __mmask16 c1 = _mm512_mask_cmpneq_epi32_mask(l1, _mm512_maskz_loadu_epi32(l1, to + x + 16), v1);
    _mm512_mask_storeu_epi32(to + x, c0, v0);
    _mm512_mask_storeu_epi32(to + x + 16, c1, v1);
    uint32_t px = (uint32_t)c0 | (uint32_t)c1 << 16;  // a bit per pixel that changed
    if (px) bins[x / bin / 64] |= BinsOfStep(px, 32, bin) << (x / bin % 64);
  }
}
#endif

}  // namespace

// ---- reference counting ----------------------------------------------------------------------------

UINT IUnknownLike::AddRef() { return ++refs_; }
UINT IUnknownLike::Release() {
  UINT left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- surfaces --------------------------------------------------------------------------------------

int IDirect3DSurface9::BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R5G6B5: return 2;
    case D3DFMT_A8: return 1;
    default: return 4;
  }
}

namespace {
std::atomic<uint64_t> g_surfaceSerial{0};
}

IDirect3DSurface9::IDirect3DSurface9(UINT w, UINT h, D3DFORMAT f, DWORD u, D3DPOOL p)
    : width(0), height(0), format(f), usage(u), pool(p), pitch(0), serial(++g_surfaceSerial) {
  Resize(w, h);
}

void ChangedBlocks::Start(int w, int h, uint64_t changes) {
  from = changes;
  marked = 0;
  if (w != width || h != height) {
    width = w;
    height = h;
    words = (w + kBlockPixels * 64 - 1) / (kBlockPixels * 64);
    bits.assign((size_t)h * words, 0);
    rowAny.assign((size_t)h, 0);
    return;
  }
  for (int y = 0; y < h; y++) {
    if (!rowAny[(size_t)y]) continue;
    std::fill_n(bits.data() + (size_t)y * words, words, 0);
    rowAny[(size_t)y] = 0;
  }
}

namespace {

// Sets bits [first, last] of a row's words.
void SetBlockRange(uint64_t* row, int first, int last) {
  for (int w = first / 64; w <= last / 64; w++) {
    const int lo = w == first / 64 ? first % 64 : 0, hi = w == last / 64 ? last % 64 : 63;
    row[w] |= (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo);
  }
}

// ORs the row of bits `src` (srcWords words), moved `shift` bits up, into `dst` (dstWords words):
// bits moved past the end are dropped.
void OrShifted(uint64_t* dst, int dstWords, const uint64_t* src, int srcWords, int shift) {
  const int wordShift = shift / 64, bitShift = shift % 64;
  for (int i = 0; i < srcWords; i++) {
    if (!src[i]) continue;
    const int at = i + wordShift;
    if (at < dstWords) dst[at] |= src[i] << bitShift;
    if (bitShift && at + 1 < dstWords) dst[at + 1] |= src[i] >> (64 - bitShift);
  }
}

}  // namespace

void ChangedBlocks::Mark(const RECT& r) {
  const int l = std::max<int>(r.left, 0), t = std::max<int>(r.top, 0);
  const int rr = std::min<int>(r.right, width), b = std::min<int>(r.bottom, height);
  if (l >= rr || t >= b) return;
  for (int y = t; y < b; y++) {
    SetBlockRange(bits.data() + (size_t)y * words, l / kBlockPixels, (rr - 1) / kBlockPixels);
    rowAny[(size_t)y] = 1;
  }
}

void ChangedBlocks::MarkBlocks(int x0, int y0, int rows, int block, const uint64_t* masks, int maskWords) {
  // A stretch's blocks are as wide as these and start on one of them (a picture that fills the
  // width): its masks are these bits moved along. Else each set block is marked by its columns.
  const bool aligned = block == kBlockPixels && x0 >= 0;
  for (int r = 0; r < rows; r++) {
    const int y = y0 + r;
    if (y < 0 || y >= height) continue;
    const uint64_t* m = masks + (size_t)r * maskWords;
    uint64_t any = 0;
    for (int w = 0; w < maskWords; w++) any |= m[w];
    if (!any) continue;
    uint64_t* row = bits.data() + (size_t)y * words;
    if (aligned) {
      // A block starting inside one of these covers it and the next.
      OrShifted(row, words, m, maskWords, x0 / kBlockPixels);
      if (x0 % kBlockPixels) OrShifted(row, words, m, maskWords, x0 / kBlockPixels + 1);
    } else {
      for (int w = 0; w < maskWords; w++)
        for (uint64_t set = m[w]; set; set &= set - 1) {
          const int k = w * 64 + __builtin_ctzll(set);
          const int l = std::max(0, x0 + k * block), rr = std::min(width, x0 + (k + 1) * block);
          if (l < rr) SetBlockRange(row, l / kBlockPixels, (rr - 1) / kBlockPixels);
        }
    }
    rowAny[(size_t)y] = 1;
  }
}

void IDirect3DSurface9::FinishReader() {
  PresentSink* r = reader;
  reader = nullptr;
  r->FinishReading();
}

void IDirect3DSurface9::NoteWrite(const RECT& r) {
  Changing();
  ++changes;
  ++writtenCount;
  if (shownChanges) {
    shownChanges->Mark(r);
    ++shownChanges->marked;
  }
  if (writtenAll || r.left >= r.right || r.top >= r.bottom) return;
  for (int i = 0; i < writtenN; i++) {
    const RECT& o = written[i];
    if (r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom) return;  // known
  }
  if (writtenN == kMaxWritten) {
    writtenAll = true;
    return;
  }
  written[writtenN++] = r;
}

void IDirect3DSurface9::StartWritten() {
  writtenFrom = changes;
  writtenCount = 0;
  writtenN = 0;
  writtenAll = false;
}

bool IDirect3DSurface9::IsDepth() const { return IsDepthFormat(format); }

void IDirect3DSurface9::Resize(UINT w, UINT h) {
  // What every pixel of a new colour store reads as: clear, or opaque black without alpha.
  const uint32_t fresh = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  // Still all that value since its last resize or whole clear (nothing drawn into it since).
  const bool wasFresh = IsColor32() && !deferred && uniformAt == changes && uniformValue == fresh;
  Changing();
  width = w;
  height = h;
  pitch = (int)(w * (UINT)BytesPerPixel(format));
  ++changes;
  if (IsDepth()) {
    PixelStore().swap(bits);
    deferred = true;
    uniformAt = changes;
    uniformValue = 0;
    return;
  }
  deferred = false;
  const size_t bytes = (size_t)pitch * h;
  const bool keep = !bits.empty() && bits.size() == bytes;
  if (!keep) {
    // A new block reads as zero: a large one is not written here (its pages come at their first use).
    PixelStore().swap(bits);
    bits.resize(bytes);
  } else if (!wasFresh) {
    // As many bytes as before (a device reset that keeps the back buffer's size): the store and
    // its pages stay, set to what a new one reads as, rather than 8 MiB given back and faulted in
    // again at the next frame.
    std::memset(bits.data(), 0, bytes);
  }
  // A surface without alpha reads as opaque from the start, as blending with its alpha expects.
  if (format == D3DFMT_X8R8G8B8 && !(keep && wasFresh))
    for (size_t i = 3; i < bits.size(); i += 4) bits[i] = 0xFF;
  // Every pixel reads as that one value, so a clear of the whole surface to it is left out (a reset
  // clears the back buffer to black at once).
  if (IsColor32()) {
    uniformAt = changes;
    uniformValue = fresh;
  }
  expanded.clear();
  if (format == D3DFMT_A4R4G4B4) RefreshExpanded();
}

void IDirect3DSurface9::MakeStorage() {
  if (!deferred) return;
  deferred = false;
  bits.resize((size_t)pitch * height);
  uint32_t* p = (uint32_t*)bits.data();  // depth formats are stored 4 bytes a pixel
  std::fill(p, p + (size_t)width * height, uniformValue);
}

void IDirect3DSurface9::RefreshExpanded() {
  if (format != D3DFMT_A4R4G4B4) return;
  // What sampling reads: recorded draws still reading the old (the copies made from it, after a
  // read-only lock too) are drawn first, as Row and Bits have them.
  if (pendingDevice) FinishDraws();
  ++changes;
  expanded.resize((size_t)width * height);
  for (UINT y = 0; y < height; y++) {
    const uint8_t* row = bits.data() + (size_t)y * pitch;
    for (UINT x = 0; x < width; x++) {
      uint32_t v = row[2 * x] | (row[2 * x + 1] << 8), out = 0;
      for (int k = 0; k < 4; k++) out |= (((v >> (4 * k)) & 0xF) * 17) << (8 * k);
      expanded[(size_t)y * width + x] = out;
    }
  }
}

void IDirect3DSurface9::FinishDraws() const {
  if (pendingDevice) d3d9::FinishDraws(*pendingDevice);
}

const uint32_t* IDirect3DSurface9::Texels() const {
  if (pendingDevice && pendingWrite) FinishDraws();  // drawn into by recorded draws
  if (IsColor32()) return (const uint32_t*)bits.data();
  if (format == D3DFMT_A4R4G4B4 && !expanded.empty()) return expanded.data();
  return nullptr;
}

const uint64_t* IDirect3DSurface9::Premultiplied() {
  const uint32_t* t = Texels();  // after recorded draws into it
  const size_t n = (size_t)width * height;
  // Larger textures are sampled as they are: their copy would take twice their memory again and a
  // noticeable time to make.
  if (!t || lockedForWrite || n > kMaxPremultipliedTexels) return nullptr;
  const bool serves = CopyServes(
      changes, premultiplied.size() == n, premultipliedAt, premultipliedAskedAt,
      [&] {
        if (!premultiplied.Make(n)) return false;  // no room under the bound: asked again next draw
        for (size_t i = 0; i < n; i++) premultiplied[i] = PremultipliedTexel(t[i]);
        return true;
      },
      [&] { premultiplied.Free(); });
  return serves ? premultiplied.data() : nullptr;
}

IDirect3DSurface9::KnownTexels* IDirect3DSurface9::KnownFor(const RECT& r, const uint32_t** texels) {
  const uint32_t* t = Texels();  // after recorded draws into it
  if (!t || deferred || lockedForWrite || !RectInside(r, width, height)) return nullptr;
  *texels = t;
  if (knownTexelsAt != changes) {
    knownTexelsAt = changes;
    knownTexelsCount = knownTexelsNext = 0;
  }
  for (int i = 0; i < knownTexelsCount; i++) {
    KnownTexels& k = knownTexels[i];
    if (k.r.left == r.left && k.r.top == r.top && k.r.right == r.right && k.r.bottom == r.bottom) return &k;
  }
  KnownTexels& k = knownTexels[knownTexelsNext];
  knownTexelsNext = (knownTexelsNext + 1) % kKnownTexels;
  knownTexelsCount = std::min(knownTexelsCount + 1, kKnownTexels);
  k = {r, 0, -1, -1};
  return &k;
}

bool IDirect3DSurface9::OpaqueTexels(const RECT& r) {
  const uint32_t* t = nullptr;
  KnownTexels* k = KnownFor(r, &t);
  if (!k) return false;
  if (k->opaque < 0) {
    bool opaque = true;
    for (int y = r.top; y < r.bottom && opaque; y++) {
      const uint32_t* row = t + (size_t)y * width;
      uint32_t all = 0xFFFFFFFFu;  // a whole row at a time: a loop the compiler widens
      for (int x = r.left; x < r.right; x++) all &= row[x];
      opaque = all >> 24 == 0xFF;
    }
    k->opaque = opaque;
  }
  return k->opaque;
}

bool IDirect3DSurface9::UniformTexels(const RECT& r, uint32_t* value) {
  const uint32_t* t = nullptr;
  KnownTexels* k = KnownFor(r, &t);
  if (!k) return false;
  if (k->uniform < 0) {
    const uint32_t first = t[(size_t)r.top * width + r.left];
    bool uniform = true;
    for (int y = r.top; y < r.bottom && uniform; y++) {
      const uint32_t* row = t + (size_t)y * width;
      uint32_t diff = 0;  // a whole row at a time: a loop the compiler widens
      for (int x = r.left; x < r.right; x++) diff |= row[x] ^ first;
      uniform = diff == 0;
    }
    k->value = first;
    k->uniform = uniform;
  }
  *value = k->value;
  return k->uniform;
}

const uint32_t* IDirect3DSurface9::PremultipliedPlanes() {
  const uint32_t* t = Texels();  // after recorded draws into it
  const size_t n = (size_t)width * height;
  if (!t || lockedForWrite || n > kMaxPremultipliedTexels) return nullptr;
  const bool serves = CopyServes(
      changes, premultipliedPlanes.size() == n, premultipliedPlanesAt, premultipliedPlanesAskedAt,
      [&] {
        if (!premultipliedPlanes.Make(n, sizeof(uint32_t) + 1)) return false;
        uint32_t* p = (uint32_t*)premultipliedPlanes.bytes();
        uint8_t* w = (uint8_t*)(p + n);
        for (size_t i = 0; i < n; i++) {
          p[i] = (uint32_t)PremultipliedTexel(t[i]);
          w[i] = (uint8_t)(255 - (t[i] >> 24));
        }
        return true;
      },
      [&] { premultipliedPlanes.Free(); });
  return serves ? (const uint32_t*)premultipliedPlanes.bytes() : nullptr;
}

namespace {
std::atomic<size_t> g_premultipliedBytes{0};
}

bool PremultipliedCopy::Make(size_t n, size_t texelBytes) {
  if (n == n_ && texelBytes == texelBytes_) return true;
  Free();
  if (n == 0) return true;
  if (n > kMostBytes / texelBytes) return false;
  const size_t bytes = n * texelBytes;
  size_t held = g_premultipliedBytes.load();
  do {
    if (held > kMostBytes - bytes) return false;
  } while (!g_premultipliedBytes.compare_exchange_weak(held, held + bytes));
  // 8-byte texels are read as such: new of uint64_t keeps them aligned.
  p_ = (uint8_t*)new (std::nothrow) uint64_t[(bytes + 7) / 8];
  if (!p_) {
    g_premultipliedBytes -= bytes;
    return false;
  }
  n_ = n;
  texelBytes_ = texelBytes;
  return true;
}

void PremultipliedCopy::Free() {
  if (!p_) return;
  delete[](uint64_t*) p_;
  g_premultipliedBytes -= n_ * texelBytes_;
  p_ = nullptr;
  n_ = 0;
  texelBytes_ = 0;
}

size_t PremultipliedCopy::BytesHeld() { return g_premultipliedBytes.load(); }

const PaddedTexels* IDirect3DSurface9::Padded(bool wrapU, bool wrapV) {
  const uint32_t* t = Texels();  // after recorded draws into it
  // Larger textures are sampled as they are (see Premultiplied).
  if (!t || lockedForWrite || width == 0 || height == 0 || (size_t)width * height > kMaxPremultipliedTexels)
    return nullptr;
  const int m = (wrapU ? 1 : 0) + (wrapV ? 2 : 0);
  PaddedTexels& p = padded[m];
  const bool serves = CopyServes(
      changes, p.w == (int)width && p.h == (int)height, paddedAt[m], paddedAskedAt[m],
      [&] {
        p.Make(t, (int)width, (int)height, wrapU, wrapV);
        return true;
      },
      [&] { p = PaddedTexels(); });
  return serves ? &p : nullptr;
}

UINT IDirect3DSurface9::AddRef() { return container ? container->AddRef() : IUnknownLike::AddRef(); }
UINT IDirect3DSurface9::Release() {
  if (container) return container->Release();
  if (refs_ == 1 && pendingDevice) FinishDraws();  // recorded draws still use it
  return IUnknownLike::Release();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) {
  if (!lr || locked) return D3DERR_INVALIDCALL;
  if (deferred) MakeStorage();
  if (pendingDevice) FinishDraws();  // the pixels as drawn, and none drawn over the caller's later
  RECT whole = {0, 0, (int32_t)width, (int32_t)height};
  if (r && !RectInside(*r, width, height)) return D3DERR_INVALIDCALL;
  const RECT& use = r ? *r : whole;
  lr->Pitch = pitch;
  lr->pBits = bits.data() + (size_t)use.top * pitch + (size_t)use.left * BytesPerPixel(format);
  locked = true;
  // Written between lock and unlock: a change at both ends, so nothing made from the texels while
  // locked outlives the unlock.
  lockedForWrite = !(flags & D3DLOCK_READONLY);
  lockedRect = use;
  if (lockedForWrite) NoteWrite(use);
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (!locked) return D3DERR_INVALIDCALL;
  locked = false;
  RefreshExpanded();
  if (lockedForWrite) NoteWrite(lockedRect);
  lockedForWrite = false;
  return D3D_OK;
}

// ---- textures, buffers, declarations ------------------------------------------------------------

UINT IDirect3DTexture9::Release() {
  if (refs_ == 1 && level && level->pendingDevice) level->FinishDraws();  // recorded draws still use it
  return IUnknownLike::Release();
}

IDirect3DTexture9::~IDirect3DTexture9() {
  if (level) {
    level->container = nullptr;
    level->Release();
  }
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT l, IDirect3DSurface9** out) {
  if (!out || l != 0) return D3DERR_INVALIDCALL;
  level->AddRef();
  *out = level;
  return D3D_OK;
}
HRESULT IDirect3DTexture9::GetLevelDesc(UINT l, D3DSURFACE_DESC* d) {
  if (l != 0) return D3DERR_INVALIDCALL;
  HRESULT hr = level->GetDesc(d);
  if (SUCCEEDED(hr)) d->Type = D3DRTYPE_SURFACE;
  return hr;
}
HRESULT IDirect3DTexture9::LockRect(UINT l, D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) {
  if (l != 0) return D3DERR_INVALIDCALL;
  return level->LockRect(lr, r, flags);
}
HRESULT IDirect3DTexture9::UnlockRect(UINT l) {
  if (l != 0) return D3DERR_INVALIDCALL;
  return level->UnlockRect();
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** out, DWORD flags) {
  if (!out) return D3DERR_INVALIDCALL;
  if (size == 0) size = offset <= data.size() ? (UINT)data.size() - offset : 0;
  if ((uint64_t)offset + size > data.size()) return D3DERR_INVALIDCALL;
  *out = data.data() + offset;
  return D3D_OK;
}

HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  if (out) {
    std::copy(elements.begin(), elements.end(), out);
    out[elements.size()] = D3DDECL_END();
  }
  *count = (UINT)elements.size() + 1;
  return D3D_OK;
}

// ---- the interface object -----------------------------------------------------------------------

void SetAdapterDisplayMode(UINT w, UINT h, UINT refresh) {
  if (w && h) {
    g_displayWidth = w;
    g_displayHeight = h;
  }
  if (refresh) g_displayRefresh = refresh;
}

IDirect3D9* Direct3DCreate9(UINT sdk) {
  if (sdk != D3D_SDK_VERSION) return nullptr;
  return new (std::nothrow) IDirect3D9();
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) {
  if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
  memset(id, 0, sizeof *id);
  snprintf(id->Driver, sizeof id->Driver, "kq_platform_d3d9");
  snprintf(id->Description, sizeof id->Description, "Software rasterizer");
  snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY1");
  return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  memset(caps, 0, sizeof *caps);
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->AdapterOrdinal = 0;
  caps->RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX;
  caps->MaxTextureWidth = caps->MaxTextureHeight = kMaxSide;
  caps->NumSimultaneousRTs = 1;
  caps->VertexShaderVersion = 0;
  caps->PixelShaderVersion = 0;
  caps->MasterAdapterOrdinal = 0;
  caps->NumberOfAdaptersInGroup = 1;
  caps->MaxActiveLights = D3DMAXLIGHTS;
  return D3D_OK;
}

HMONITOR IDirect3D9::GetAdapterMonitor(UINT adapter) {
  static int monitor;
  return adapter == 0 ? &monitor : nullptr;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = {g_displayWidth, g_displayHeight, g_displayRefresh, D3DFMT_X8R8G8B8};
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                               D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (quality) *quality = ms == D3DMULTISAMPLE_NONE ? 1 : 0;
  return ms == D3DMULTISAMPLE_NONE && type == D3DDEVTYPE_HAL ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** out) {
  if (!out || !params || adapter != 0) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  DeviceState* s = new (std::nothrow) DeviceState();
  if (!s) return E_OUTOFMEMORY;
  D3DPRESENT_PARAMETERS p = *params;
  HRESULT hr = MakeSwapChain(*s, &p);
  IDirect3DDevice9* dev = new (std::nothrow) IDirect3DDevice9(s);
  if (!dev) {
    delete s;
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    dev->Release();
    return hr;
  }
  *params = p;
  SetDefaults(*s);
  s->material = {};
  AddRef();
  s->parent = this;
  *out = dev;
  return D3D_OK;
}

// ---- the device ---------------------------------------------------------------------------------

IDirect3DDevice9::~IDirect3DDevice9() {
  DeviceState& s = *s_;
  FinishDraws(s);
  for (auto& t : s.textures) Assign<IDirect3DTexture9>(t, nullptr);
  Assign<IDirect3DVertexBuffer9>(s.stream, nullptr);
  Assign<IDirect3DVertexDeclaration9>(s.declaration, nullptr);
  Assign<IDirect3DSurface9>(s.renderTarget, nullptr);
  Assign<IDirect3DSurface9>(s.depthStencil, nullptr);
  if (s.backBuffer) s.backBuffer->Release();
  if (s.autoDepth) s.autoDepth->Release();
  if (s.parent) s.parent->Release();
  delete s_;
}

void IDirect3DDevice9::SetPresentSink(PresentSink* sink) {
  DeviceState& s = *s_;
  IDirect3DSurface9* bb = s.backBuffer;
  bb->Changing();  // the sink that goes has done reading
  s.sink = sink;
  int segment = -1;
  size_t offset = 0;
  const bool inSegment = PixelSegmentOf(bb->bits.data(), &segment, &offset);
  if (!sink || !sink->ReadsSegments() || inSegment || bb->bits.empty()) return;
  // Moved into a segment, pixels and all (a change of the store, not of what it shows). A back
  // buffer nothing has drawn into since it was made or wholly cleared holds one value: the new
  // store is set to it, which for clear black is nothing at all (a segment's pages come zero), so
  // the 8 MiB of a new 1,920 x 1,080 back buffer are neither read nor written here.
  FinishDraws(s);
  const bool uniform = bb->IsColor32() && bb->uniformAt == bb->changes;
  const size_t bytes = bb->bits.size();
  PixelStore moved;
  {
    SegmentPixelsScope scope;
    moved.resize(bytes);
  }
  if (!uniform)
    std::memcpy(moved.data(), bb->bits.data(), bytes);
  else if (bb->uniformValue != 0)
    std::fill_n(reinterpret_cast<uint32_t*>(moved.data()), bytes / 4, bb->uniformValue);
  bb->bits.swap(moved);
}
uint64_t IDirect3DDevice9::PresentCount() const { return s_->presents; }

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  DeviceState& s = *s_;
  FinishDraws(s);  // the surfaces are resized
  s.sceneDepth = 0;
  HRESULT hr = MakeSwapChain(s, &p);
  if (FAILED(hr)) return hr;
  *params = p;
  return D3D_OK;
}

namespace {
std::atomic<uint64_t> g_presentSerial{0};
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  DeviceState& s = *s_;
  FinishDraws(s);
  IDirect3DSurface9* bb = s.backBuffer;
  s.presents++;
  PresentChanges changes;
  changes.frame = ++g_presentSerial;
  changes.since = s.lastPresent;
  changes.waitForVBlank = s.waitForVBlank;
  const ChangedBlocks* shown = bb->shownChanges.get();
  if (shown && shown->width == (int)bb->width && shown->height == (int)bb->height &&
      shown->Complete(bb->changes))
    changes.blocks = shown;
  if (s.sink) {
    bb->Changing();  // the last frame read to its end, before this one is taken
    PixelSegmentOf(bb->bits.data(), &changes.segment, &changes.segmentOffset);
    if (s.sink->PresentFrameChanges(bb->bits.data(), (int)bb->width, (int)bb->height, bb->pitch, changes))
      bb->reader = s.sink;
    s.front.clear();  // no stale frame for GetFrontBufferData
  } else {
    // Sized, then copied whole: the store's allocator constructs element by element, so assigning
    // into a new store copied the frame a byte at a time.
    s.front.resize(bb->bits.size());
    if (!bb->bits.empty()) std::memcpy(s.front.data(), bb->bits.data(), bb->bits.size());
    s.frontWidth = bb->width;
    s.frontHeight = bb->height;
    s.frontPitch = bb->pitch;
  }
  s.lastPresent = changes.frame;
  if (s.sink && s.sink->TakesChanges()) {
    if (!bb->shownChanges) bb->shownChanges = std::make_unique<ChangedBlocks>();
    bb->shownChanges->Start((int)bb->width, (int)bb->height, bb->changes);
    bb->trackWrites = true;  // its draws keep their regions, for the next present to say what changed
  } else {
    bb->shownChanges.reset();  // nobody reads them: the draws mark nothing
  }
  return D3D_OK;
}

HRESULT SaveBackBufferToPng(IDirect3DDevice9* device, const char* path) {
  if (!device) return E_FAIL;
  return SaveSurfaceToPng(device->state()->backBuffer, path);
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  if (!out || chain != 0 || index != 0) return D3DERR_INVALIDCALL;
  s_->backBuffer->AddRef();
  *out = s_->backBuffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFrontBufferData(UINT chain, IDirect3DSurface9* dest) {
  DeviceState& s = *s_;
  if (chain != 0 || !dest || !dest->IsColor32() || dest->width != s.frontWidth ||
      dest->height != s.frontHeight || s.front.empty())
    return D3DERR_INVALIDCALL;
  for (UINT y = 0; y < dest->height; y++)
    memcpy(dest->Row((int)y), s.front.data() + (size_t)y * s.frontPitch, dest->width * 4);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRasterStatus(UINT, D3DRASTER_STATUS* st) {
  if (!st) return D3DERR_INVALIDCALL;
  *st = {1, 0};
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDisplayMode(UINT chain, D3DDISPLAYMODE* mode) {
  if (chain != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = {g_displayWidth, g_displayHeight, g_displayRefresh, D3DFMT_X8R8G8B8};
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) {
  return s_->parent->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

HRESULT IDirect3DDevice9::BeginScene() {
  if (s_->sceneDepth != 0) return D3DERR_INVALIDCALL;
  s_->sceneDepth = 1;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::EndScene() {
  if (s_->sceneDepth != 1) return D3DERR_INVALIDCALL;
  s_->sceneDepth = 0;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil) {
  DeviceState& s = *s_;
  if ((flags & ~7u) || (count && !rects)) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !s.depthStencil) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* rt = s.renderTarget;
  RECT vp = {(int32_t)s.viewport.X, (int32_t)s.viewport.Y, (int32_t)(s.viewport.X + s.viewport.Width),
             (int32_t)(s.viewport.Y + s.viewport.Height)};
  if (s.renderStates[D3DRS_SCISSORTESTENABLE]) {
    vp.left = std::max(vp.left, s.scissor.left);
    vp.top = std::max(vp.top, s.scissor.top);
    vp.right = std::min(vp.right, s.scissor.right);
    vp.bottom = std::min(vp.bottom, s.scissor.bottom);
  }
  uint32_t depth = z <= 0 ? 0 : z >= 1 ? 0xFFFFFF : (uint32_t)((double)z * 16777215.0 + 0.5);
  uint32_t colorValue = color;
  if (rt && rt->format == D3DFMT_X8R8G8B8) colorValue |= 0xFF000000u;
  DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; i++) {
    RECT r = vp;
    if (count) {
      r.left = std::max(r.left, rects[i].left);
      r.top = std::max(r.top, rects[i].top);
      r.right = std::min(r.right, rects[i].right);
      r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    // Recorded with the draws when they are recorded (see ClearSurface).
    if ((flags & D3DCLEAR_TARGET) && rt && rt->IsColor32()) {
      RECT c = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, (int32_t)rt->width),
                std::min(r.bottom, (int32_t)rt->height)};
      ClearSurface(s, rt, c, 0, colorValue);
    }
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
      IDirect3DSurface9* ds = s.depthStencil;
      RECT c = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, (int32_t)ds->width),
                std::min(r.bottom, (int32_t)ds->height)};
      uint32_t keep =
          ((flags & D3DCLEAR_ZBUFFER) ? 0 : 0xFFFFFF00u) | ((flags & D3DCLEAR_STENCIL) ? 0 : 0xFFu);
      uint32_t set =
          ((flags & D3DCLEAR_ZBUFFER) ? depth << 8 : 0) | ((flags & D3DCLEAR_STENCIL) ? (stencil & 0xFF) : 0);
      ClearSurface(s, ds, c, keep, set);
    }
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE which, const D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  switch (which) {
    case D3DTS_WORLD: s_->world = *m; return D3D_OK;
    case D3DTS_VIEW: s_->view = *m; return D3D_OK;
    case D3DTS_PROJECTION: s_->projection = *m; return D3D_OK;
    default: return D3D_OK;  // texture transforms are not used: accepted, ignored
  }
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE which, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  switch (which) {
    case D3DTS_WORLD: *m = s_->world; return D3D_OK;
    case D3DTS_VIEW: *m = s_->view; return D3D_OK;
    case D3DTS_PROJECTION: *m = s_->projection; return D3D_OK;
    default: return D3DERR_INVALIDCALL;
  }
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  IDirect3DSurface9* rt = s_->renderTarget;
  if (!vp || !rt || vp->Width == 0 || vp->Height == 0 || (uint64_t)vp->X + vp->Width > rt->width ||
      (uint64_t)vp->Y + vp->Height > rt->height || !(vp->MinZ >= 0 && vp->MaxZ <= 1 && vp->MinZ <= vp->MaxZ))
    return D3DERR_INVALIDCALL;
  s_->viewport = *vp;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = s_->viewport;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  s_->scissor = *r;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if ((DWORD)state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  s_->renderStates[state] = value;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if ((DWORD)state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = s_->renderStates[state];
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
  if (sampler >= D3DMAXSAMPLERS || (DWORD)state >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  s_->samplerStates[sampler][state] = value;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value) {
  if (sampler >= D3DMAXSAMPLERS || (DWORD)state >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = s_->samplerStates[sampler][state];
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (stage >= D3DMAXSAMPLERS || (DWORD)state >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  s_->stageStates[stage][state] = value;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (stage >= D3DMAXSAMPLERS || (DWORD)state >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = s_->stageStates[stage][state];
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* t) {
  if (stage >= D3DMAXSAMPLERS) return D3DERR_INVALIDCALL;
  Assign(s_->textures[stage], t);
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DTexture9** t) {
  if (stage >= D3DMAXSAMPLERS || !t) return D3DERR_INVALIDCALL;
  *t = s_->textures[stage];
  if (*t) (*t)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD i, const D3DLIGHT9* l) {
  if (i >= D3DMAXLIGHTS || !l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  s_->lights[i] = *l;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetLight(DWORD i, D3DLIGHT9* l) {
  if (i >= D3DMAXLIGHTS || !l) return D3DERR_INVALIDCALL;
  *l = s_->lights[i];
  return D3D_OK;
}
HRESULT IDirect3DDevice9::LightEnable(DWORD i, BOOL on) {
  if (i >= D3DMAXLIGHTS) return D3DERR_INVALIDCALL;
  if (on && s_->lights[i].Type == 0) {
    // Enabling a light never set gives the default white directional light along +z.
    D3DLIGHT9 d{};
    d.Type = D3DLIGHT_DIRECTIONAL;
    d.Diffuse = {1, 1, 1, 0};
    d.Direction = {0, 0, 1};
    s_->lights[i] = d;
  }
  s_->lightEnabled[i] = on != 0;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetLightEnable(DWORD i, BOOL* on) {
  if (i >= D3DMAXLIGHTS || !on) return D3DERR_INVALIDCALL;
  *on = s_->lightEnabled[i] ? 1 : 0;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  s_->material = *m;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = s_->material;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  s_->fvf = fvf;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = s_->fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* e,
                                                  IDirect3DVertexDeclaration9** out) {
  if (!e || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto* d = new (std::nothrow) IDirect3DVertexDeclaration9();
  if (!d) return E_OUTOFMEMORY;
  for (int i = 0; e[i].Stream != 0xFF; i++) {
    if (i >= 64 || e[i].Type >= D3DDECLTYPE_UNUSED || e[i].Usage > D3DDECLUSAGE_SAMPLE) {
      d->Release();
      return D3DERR_INVALIDCALL;
    }
    d->elements.push_back(e[i]);
  }
  *out = d;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* d) {
  Assign(s_->declaration, d);
  // As on the real device, a declaration replaces the FVF code.
  if (d) s_->fvf = 0;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = s_->declaration;
  if (*d) (*d)->AddRef();
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  if (stream != 0) return D3DERR_INVALIDCALL;
  Assign(s_->stream, vb);
  s_->streamOffset = offset;
  s_->streamStride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE kind, UINT start, UINT count) {
  DeviceState& s = *s_;
  if (kind < D3DPT_POINTLIST || kind > D3DPT_TRIANGLEFAN || !s.stream || s.streamStride == 0)
    return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  if (count > kMaxPrimitives) return D3DERR_INVALIDCALL;
  uint64_t n = VertexCountFor(kind, count);
  uint64_t first = (uint64_t)s.streamOffset + (uint64_t)start * s.streamStride;
  // The last vertex may be shorter than the stride: it only has to hold its own elements, which
  // DrawVertices checks against the layout; here the whole stride of every vertex must fit.
  if (first + n * s.streamStride > s.stream->data.size()) return D3DERR_INVALIDCALL;
  return DrawVertices(s, kind, count, s.stream->data.data() + first, (UINT)n, s.streamStride);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE kind, UINT count, const void* v, UINT stride) {
  if (kind < D3DPT_POINTLIST || kind > D3DPT_TRIANGLEFAN || !v || stride == 0) return D3DERR_INVALIDCALL;
  if (count == 0) return D3D_OK;
  if (count > kMaxPrimitives) return D3DERR_INVALIDCALL;
  // Like the real device, the stream 0 binding is dropped by an immediate draw.
  Assign<IDirect3DVertexBuffer9>(s_->stream, nullptr);
  s_->streamOffset = s_->streamStride = 0;
  return DrawVertices(*s_, kind, count, (const uint8_t*)v, VertexCountFor(kind, count), stride);
}

HRESULT IDirect3DDevice9::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                        IDirect3DTexture9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return D3DERR_INVALIDCALL;
  if (!IsColorFormat(f)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && (f == D3DFMT_A4R4G4B4 || pool != D3DPOOL_DEFAULT))
    return D3DERR_INVALIDCALL;
  IDirect3DSurface9* level = NewSurface(w, h, f, usage, pool);
  if (!level) return E_OUTOFMEMORY;
  auto* t = new (std::nothrow) IDirect3DTexture9(level);
  if (!t) {
    level->Release();
    return E_OUTOFMEMORY;
  }
  level->container = t;
  *out = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL,
                                             IDirect3DVertexBuffer9** out, void*) {
  if (!out || length == 0 || length > (1u << 30)) return D3DERR_INVALIDCALL;
  *out = new (std::nothrow) IDirect3DVertexBuffer9(length, usage, fvf);
  return *out ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL,
                                             IDirect3DSurface9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (f != D3DFMT_A8R8G8B8 && f != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
  if (ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  *out = NewSurface(w, h, f, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  return *out ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms,
                                                    DWORD, BOOL, IDirect3DSurface9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!IsDepthFormat(f) || ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  *out = NewSurface(w, h, f, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
  return *out ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool,
                                                      IDirect3DSurface9** out, void*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!IsColorFormat(f)) return D3DERR_NOTAVAILABLE;
  *out = NewSurface(w, h, f, 0, pool);
  return *out ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index >= 4) return D3DERR_INVALIDCALL;
  if (index > 0) return surface ? D3DERR_INVALIDCALL : D3D_OK;  // one target at a time
  if (!surface || !(surface->usage & D3DUSAGE_RENDERTARGET) || !surface->IsColor32())
    return D3DERR_INVALIDCALL;
  Assign(s_->renderTarget, surface);
  ResetViewport(*s_, surface);
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0 || !s_->renderTarget) return D3DERR_NOTFOUND;
  s_->renderTarget->AddRef();
  *out = s_->renderTarget;
  return D3D_OK;
}
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (surface && !surface->IsDepth()) return D3DERR_INVALIDCALL;
  Assign(s_->depthStencil, surface);
  return D3D_OK;
}
HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = s_->depthStencil;
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* sr, IDirect3DSurface9* dst,
                                      const RECT* dr, D3DTEXTUREFILTERTYPE filter) {
  if (!src || !dst || src == dst || !src->IsColor32() || !dst->IsColor32()) return D3DERR_INVALIDCALL;
  src->FinishDraws();
  dst->FinishDraws();
  RECT a = sr ? *sr : RECT{0, 0, (int32_t)src->width, (int32_t)src->height};
  RECT b = dr ? *dr : RECT{0, 0, (int32_t)dst->width, (int32_t)dst->height};
  if (!RectInside(a, src->width, src->height) || !RectInside(b, dst->width, dst->height))
    return D3DERR_INVALIDCALL;
  int sw = a.right - a.left, sh = a.bottom - a.top, dw = b.right - b.left, dh = b.bottom - b.top;
  bool opaque = dst->format == D3DFMT_X8R8G8B8;
  dst->Changing();
  if (sw == dw && sh == dh) {
    // Copied bin by bin, each compared with what it replaces: the bins that changed are kept with
    // the change counts, for a stretch of this surface to redo only what they reach.
    const uint64_t before = dst->changes;
    const int bin = IDirect3DSurface9::BinTexels(dst->width);
    constexpr int kWords = IDirect3DSurface9::kBinWords;
    const bool extend = dst->changedTo == before && dst->binTexels == bin &&
                        dst->changedBins.size() == (size_t)dst->height * kWords;
    if (!extend) dst->changedBins.assign((size_t)dst->height * kWords, 0);
    const uint32_t alpha = opaque ? 0xFF000000u : 0;
    for (int y = 0; y < dh; y++) {
      uint32_t* d = (uint32_t*)dst->DrawRow(b.top + y);
      const uint32_t* from = (const uint32_t*)src->ReadRow(a.top + y) + a.left - b.left;
      uint64_t* bins = dst->changedBins.data() + (size_t)(b.top + y) * kWords;
#if defined(__SSE2__)
      if (SimdWide())
        CopyComparing512(d, from, b.left, b.right, bin, alpha, bins);
      else if (SimdLevel() >= 2)
        CopyComparingAvx2(d, from, b.left, b.right, bin, alpha, bins);
      else
        CopyComparing(d, from, b.left, b.right, bin, alpha, bins);
#else
      CopyComparing(d, from, b.left, b.right, bin, alpha, bins);
#endif
    }
    dst->NoteWrite(b);
    if (!extend) dst->changedFrom = before;
    dst->changedTo = dst->changes;
    dst->binTexels = bin;
    return D3D_OK;
  }
  // Scaled: sample positions with 8 fractional bits, as texture sampling does.
  const uint32_t* tex = (const uint32_t*)src->bits.data();
  int tw = (int)src->width;
  dst->NoteWrite(b);
  for (int y = 0; y < dh; y++) {
    int32_t V = (int32_t)std::floor(((a.top + (y + 0.5) * sh / dh) - 0.5) * 256.0 + 0.5);
    uint32_t* d = (uint32_t*)dst->DrawRow(b.top + y) + b.left;
    for (int x = 0; x < dw; x++) {
      int32_t U = (int32_t)std::floor(((a.left + (x + 0.5) * sw / dw) - 0.5) * 256.0 + 0.5);
      uint32_t out;
      if (filter != D3DTEXF_LINEAR) {
        int tx = std::clamp((U + 128) >> 8, (int)a.left, (int)a.right - 1);
        int ty = std::clamp((V + 128) >> 8, (int)a.top, (int)a.bottom - 1);
        out = tex[(size_t)ty * tw + tx];
      } else {
        int x0 = U >> 8, y0 = V >> 8;
        uint32_t fx = (uint32_t)U & 255, fy = (uint32_t)V & 255;
        int xa = std::clamp(x0, (int)a.left, (int)a.right - 1),
            xb = std::clamp(x0 + 1, (int)a.left, (int)a.right - 1);
        int ya = std::clamp(y0, (int)a.top, (int)a.bottom - 1),
            yb = std::clamp(y0 + 1, (int)a.top, (int)a.bottom - 1);
        uint32_t t00 = tex[(size_t)ya * tw + xa], t10 = tex[(size_t)ya * tw + xb];
        uint32_t t01 = tex[(size_t)yb * tw + xa], t11 = tex[(size_t)yb * tw + xb];
        out = 0;
        for (int sh8 = 0; sh8 < 32; sh8 += 8) {
          uint32_t top = ((t00 >> sh8) & 0xFF) * (256 - fx) + ((t10 >> sh8) & 0xFF) * fx;
          uint32_t bot = ((t01 >> sh8) & 0xFF) * (256 - fx) + ((t11 >> sh8) & 0xFF) * fx;
          out |= ((top * (256 - fy) + bot * fy + 32768) >> 16) << sh8;
        }
      }
      d[x] = opaque ? out | 0xFF000000u : out;
    }
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) {
  if (!rt || !dest || rt == dest || !rt->IsColor32() || !dest->IsColor32() || rt->width != dest->width ||
      rt->height != dest->height)
    return D3DERR_INVALIDCALL;
  rt->FinishDraws();
  dest->FinishDraws();
  for (UINT y = 0; y < rt->height; y++) memcpy(dest->Row((int)y), rt->ReadRow((int)y), (size_t)rt->width * 4);
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) {
  if (out) *out = nullptr;
  return D3DERR_NOTAVAILABLE;
}
HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) {
  if (out) *out = nullptr;
  return D3DERR_NOTAVAILABLE;
}
HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* sh) {
  return sh ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* sh) {
  return sh ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT, const float* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantI(UINT, const int* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantB(UINT, const BOOL* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT, const float* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantI(UINT, const int* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantB(UINT, const BOOL* d, UINT) {
  return d ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace d3d9
