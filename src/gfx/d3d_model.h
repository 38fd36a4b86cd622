// 3D models: lists of drawing commands (primitives, vertices, shapes) that scripts build, save and
// load as text, and the graphics recorder. The first draw of a model with a texture replays its
// commands through the primitive store while a recorder is installed; the recorder flattens strips
// and fans into three lists (triangles, lines, points) that are then drawn from static device
// buffers on every later draw with that texture. Scripts hold model numbers (table slots), never
// pointers. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/batch.h"

class CD3DTexture;

struct ModelCommand {
  int32_t kind = 0;
  union Value {
    float f;
    int32_t i;
  } v[10] = {};
};
// Whether value `slot` (0-9) of a command of this kind holds an integer (colours, closed, steps).
bool ModelCommand_IsInteger(int32_t kind, int slot);

struct RecorderRun {
  std::vector<VertexPNCT> verts;
  d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
};

class GraphicsRecorder {
 public:
  ~GraphicsRecorder() { Free(); }
  // One primitive of the primitive store's kinds (1 point list ... 6 triangle fan).
  void Record(int32_t kind, int32_t count, const VertexPNCT* verts);
  void SetColour(uint32_t colour);
  void ReleaseBuffers();
  void Draw(float x, float y, float z);
  void Free();

  uint32_t colourMarker = 0;
  int64_t textureKey = -1;
  CD3DTexture* texture = nullptr;
  RecorderRun runs[3];  // triangles, lines, points
};
enum { kRunTriangles = 0, kRunLines = 1, kRunPoints = 2 };

// The recorder being filled while a model records; null at all other times.
extern GraphicsRecorder* CurrentRecorder;

class C3DModel {
 public:
  ~C3DModel() { Clear(); }
  void Clear();
  void AddCommand(int32_t kind, const ModelCommand::Value values[10]);
  void Draw(float x, float y, float z, int64_t texture);
  bool SaveToFile(const std::string& path) const;
  bool LoadFromFile(const std::string& path);
  bool SaveToBuffer(int32_t buffer) const;
  bool LoadFromBuffer(int32_t buffer);
  // The text form from memory (file and buffer lines both accepted); false leaves the model empty.
  bool LoadFromText(const uint8_t* data, size_t size);
  // The file form: CR LF line ends, fixed-width values.
  std::string FileText() const;

  std::vector<ModelCommand> commands;
  std::vector<GraphicsRecorder*> recorders;
};

int32_t Model_Create();
C3DModel* Model_Get(int32_t index);  // null for a bad or empty slot
void Model_Destroy(int32_t index);
void Model_FreeAll();

// The d3d_model_* built-ins, registered by RegisterD3DFunctions.
struct RValue;
class CInstance;
#define KQ_MODEL_BUILTIN(name) \
  void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
KQ_MODEL_BUILTIN(d3d_model_create);
KQ_MODEL_BUILTIN(d3d_model_destroy);
KQ_MODEL_BUILTIN(d3d_model_clear);
KQ_MODEL_BUILTIN(d3d_model_load);
KQ_MODEL_BUILTIN(d3d_model_save);
KQ_MODEL_BUILTIN(d3d_model_load_buffer);
KQ_MODEL_BUILTIN(d3d_model_save_buffer);
KQ_MODEL_BUILTIN(d3d_model_draw);
KQ_MODEL_BUILTIN(d3d_model_primitive_begin);
KQ_MODEL_BUILTIN(d3d_model_primitive_end);
KQ_MODEL_BUILTIN(d3d_model_vertex);
KQ_MODEL_BUILTIN(d3d_model_vertex_colour);
KQ_MODEL_BUILTIN(d3d_model_vertex_texture);
KQ_MODEL_BUILTIN(d3d_model_vertex_texture_colour);
KQ_MODEL_BUILTIN(d3d_model_vertex_normal);
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_colour);
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_texture);
KQ_MODEL_BUILTIN(d3d_model_vertex_normal_texture_colour);
KQ_MODEL_BUILTIN(d3d_model_block);
KQ_MODEL_BUILTIN(d3d_model_cylinder);
KQ_MODEL_BUILTIN(d3d_model_cone);
KQ_MODEL_BUILTIN(d3d_model_ellipsoid);
KQ_MODEL_BUILTIN(d3d_model_wall);
KQ_MODEL_BUILTIN(d3d_model_floor);
