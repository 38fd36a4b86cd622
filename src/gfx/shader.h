// Shaders: the SHDR chunk (checked before it is read), the shader table, lazy selection, compiling
// through the D3DX-shaped compiler layer, the uniform table with its lookups and setters, the
// built-in uniforms (matrices, lights, ambient colour, lighting switch) and the shader built-ins.
// This runner's device has no programmable stages and its compiler layer has no compiler, so a game's
// shaders load, report once that compilation is not available, and stay uncompiled; tests plug in a
// stand-in compiler. Scripts hold table indices and uniform handles (indices), never pointers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx9.h"

struct ChunkCheck;

struct ShaderUniform {
  std::string name;
  bool vertex = true;
  uint32_t registerIndex = 0, registerCount = 0, columns = 0, rows = 0;
  d3dx::D3DXREGISTER_SET set = d3dx::D3DXRS_FLOAT4;
};

struct ShaderNative {
  d3d9::IDirect3DVertexShader9* vertexShader = nullptr;
  d3dx::ID3DXConstantTable* vertexConstants = nullptr;
  d3d9::IDirect3DPixelShader9* pixelShader = nullptr;
  d3dx::ID3DXConstantTable* pixelConstants = nullptr;
  std::vector<ShaderUniform> uniforms;
};

enum ShaderBuiltin {
  kShaderBaseTexture,
  kShaderMatrices,
  kShaderLightsDirection,
  kShaderLightsPosRange,
  kShaderLightsColour,
  kShaderAmbientColour,
  kShaderLightingEnabled,
  kShaderBuiltinCount
};

struct CShader {
  int32_t index = -1;
  std::string name;
  int32_t type = 1;
  std::string texts[8];  // program texts; the fifth and sixth are this platform's vertex and pixel programs
  std::vector<std::string> attributes;
  std::string error;        // empty while the shader is usable
  bool failed = false;      // the error text is set
  uint8_t failedStage = 0;  // 0 vertex, 1 pixel
  ShaderNative* native = nullptr;
  int32_t builtins[kShaderBuiltinCount] = {-1, -1, -1, -1, -1, -1, -1};
  ~CShader();
};

// The chunk's check (every offset, count and text inside the data) and its loader.
bool Shader_CheckChunk(ChunkCheck* c);
bool Shader_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
// Registers the loader with the chunk dispatcher.
void Shader_Install();
// Appends a shader made from program texts and compiles it (the loader's path; tests).
int32_t Shader_Add(const char* name, int32_t type, const char* vertexProgram, const char* pixelProgram);
void Shader_Clear();

CShader* Shader_Data(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);
int32_t Shader_Count();
void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Applied();
bool Shader_Dirty();

bool Shader_Compile(CShader* shader);
void Shader_FreeNative(ShaderNative* native);
int32_t Shader_FindUniform(CShader* shader, const char* name);
int32_t Shader_FindSampler(CShader* shader, const char* name);
void Shader_Apply();
// The sampler stage batches bind their texture on (0 while no shader is applied).
int32_t Shader_BaseTextureStage();
// Uploads the five matrices to the applied shader's kq_Matrices.
void Shader_UploadMatrices();

bool Shader_SetUniformB(int32_t handle, int32_t count, double a, double b, double c, double d);
bool Shader_SetUniformI(int32_t handle, int32_t count, double a, double b, double c, double d);
bool Shader_SetUniformF(int32_t handle, int32_t count, double a, double b, double c, double d);
bool Shader_SetUniformIArray(int32_t handle, int32_t n, const int32_t* values);
bool Shader_SetUniformFArray(int32_t handle, int32_t n, const float* values);
bool Shader_SetUniformMatrix(int32_t handle, int32_t m, const float* values);

// Where uploads go (the device unless a test watches): vertex or pixel program, register set, first
// register, 16-byte registers.
using ShaderUploadFn = void (*)(bool vertex, d3dx::D3DXREGISTER_SET set, uint32_t reg, const void* data,
                                uint32_t registers);
void Shader_SetUploadHook(ShaderUploadFn fn);
// Constant registers uploads may reach.
constexpr uint32_t kShaderRegisterFile = 256;

void RegisterShaderFunctions();

// What shader_set and shader_reset do (the layer pass switches its layers' shaders through them): -1
// selects none, an index outside the table reports "Illegal shader handle"; a change applies at once.
void Shader_Select(int32_t shader);
void Shader_Reset();
// Whether a user shader is applied, with the texture texture_set_stage bound on its base stage (null
// when none).
class CD3DTexture;
bool Shader_UserShaderState(CD3DTexture** texture);
