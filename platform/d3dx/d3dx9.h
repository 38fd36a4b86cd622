// The D3DX-shaped helpers the renderer uses: textures and image information from PNG files in memory,
// and the shader compiler. This system has no shader compiler: compiling fails with a clear message
// unless a test has plugged in a fake one (SetShaderCompilerForTests).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace d3dx {

using namespace d3d9;

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr HRESULT D3DXERR_INVALIDDATA = (HRESULT)0x88760B59u;

enum D3DXIMAGE_FILEFORMAT : uint32_t {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4
};

struct D3DXIMAGE_INFO {
  UINT Width, Height, Depth, MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Only PNG files are read. Width and height of D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE or 0
// mean the image's own size; another size scales the image to it (nearest texel). The texture is
// A4R4G4B4 when that format is asked for, else A8R8G8B8; it always has one level. Data that is not
// a readable PNG gives D3DXERR_INVALIDDATA, *texture null, and the reason in LastImageError().
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
// path is UTF-8.
HRESULT D3DXCreateTextureFromFile(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture);
// Why the last image call on this thread failed.
const char* LastImageError();
// Decodes a PNG of exactly width x height into rows of B, G, R, A bytes at `rows`, `pitch` bytes
// apart, without a device (safe on any thread); false with the reason in *error when the data is not
// a readable PNG of that size.
bool DecodeImageInto(const void* data, UINT size, UINT width, UINT height, uint8_t* rows, size_t pitch,
                     std::string* error);

// ---- shaders ----

typedef const char* D3DXHANDLE;
enum D3DXREGISTER_SET : uint32_t { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };
enum D3DXPARAMETER_CLASS : uint32_t {
  D3DXPC_SCALAR = 0,
  D3DXPC_VECTOR = 1,
  D3DXPC_MATRIX_ROWS = 2,
  D3DXPC_MATRIX_COLUMNS = 3,
  D3DXPC_OBJECT = 4,
  D3DXPC_STRUCT = 5,
};
enum D3DXPARAMETER_TYPE : uint32_t {
  D3DXPT_VOID = 0,
  D3DXPT_BOOL = 1,
  D3DXPT_INT = 2,
  D3DXPT_FLOAT = 3,
  D3DXPT_SAMPLER = 10,
  D3DXPT_SAMPLER2D = 12,
};
struct D3DXCONSTANT_DESC {
  const char* Name;
  D3DXREGISTER_SET RegisterSet;
  UINT RegisterIndex, RegisterCount;
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows, Columns, Elements, StructMembers, Bytes;
  const void* DefaultValue;
};
struct D3DXMACRO {
  const char* Name;
  const char* Definition;
};

class ID3DXBuffer : public IUnknownLike {
 public:
  void* GetBufferPointer() { return bytes.data(); }
  DWORD GetBufferSize() { return (DWORD)bytes.size(); }
  std::vector<uint8_t> bytes;

 protected:
  ~ID3DXBuffer() override = default;
};

class ID3DXConstantTable : public IUnknownLike {
 public:
  // With parent null, the index-th top-level constant, or null past the end.
  D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index);
  D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name);
  // *count is the room in descs on entry (1 is enough) and the number written on return.
  HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* descs, UINT* count);

  std::vector<D3DXCONSTANT_DESC> constants;
  std::vector<std::string> names;  // storage behind constants[i].Name

 protected:
  ~ID3DXConstantTable() override = default;
};

// Ok, or the compiler's messages. Profiles are "vs_2_0", "ps_2_0" and so on.
HRESULT D3DXCompileShader(const char* source, UINT length, const D3DXMACRO* defines, void* include,
                          const char* function, const char* profile, DWORD flags, ID3DXBuffer** code,
                          ID3DXBuffer** messages, ID3DXConstantTable** constants);
// The device has no programmable stages: null.
const char* D3DXGetVertexShaderProfile(IDirect3DDevice9* device);
const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device);

// A stand-in compiler for tests. It gets the source and profile and fills *code and *table (whose
// RegisterSet, indices, sizes and names it chooses); returning false fails the compile with *error;
// returning true with a text in *error succeeds with that text as the warnings.
struct FakeConstant {
  std::string name;
  D3DXREGISTER_SET registerSet;
  UINT registerIndex, registerCount, rows, columns;
};
typedef bool (*FakeShaderCompiler)(const std::string& source, const std::string& profile,
                                   std::vector<uint8_t>* code, std::vector<FakeConstant>* table,
                                   std::string* error);
// Null restores the default (always fails). Returns the previous one.
FakeShaderCompiler SetShaderCompilerForTests(FakeShaderCompiler compiler);

}  // namespace d3dx
