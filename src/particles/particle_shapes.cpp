// The fourteen built-in particle shapes: their names, the textures made from the built-in image table
// (entries 1 .. 14) and the game data's embedded images that replace them; start-up and shut-down of
// the particle engine.
#include <cstdint>

#include "gfx/texture.h"
#include "assets/embedded_image.h"
#include "assets/tpage.h"
#include "particles/effects.h"
#include "particles/particles.h"

namespace {

const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",     "pt_shape_disk",  "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle",    "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

CD3DTexture* s_textures[kParticleShapeCount] = {};
TPageEntry* s_images[kParticleShapeCount] = {};

void FreeTextures() {
  for (CD3DTexture*& t : s_textures) {
    if (t) GR_Texture_Free(t);
    t = nullptr;
  }
}

}  // namespace

const char* Particle_ShapeName(int32_t shape) {
  return shape >= 0 && shape < kParticleShapeCount ? kShapeNames[shape] : nullptr;
}

CD3DTexture* Particle_ShapeTexture(int32_t shape) {
  return shape >= 0 && shape < kParticleShapeCount ? s_textures[shape] : nullptr;
}

TPageEntry* Particle_ShapeImage(int32_t shape) {
  return shape >= 0 && shape < kParticleShapeCount ? s_images[shape] : nullptr;
}

void Particle_CreateShapeTextures() {
  FreeTextures();
  for (int32_t i = 0; i < kParticleShapeCount; i++) s_textures[i] = GR_Texture_CreateBuiltinImage(i + 1);
}

void Particle_FindShapeImages() {
  for (int32_t i = 0; i < kParticleShapeCount; i++) {
    const EmbeddedImage* e = EmbeddedImage_FindNoCase(kShapeNames[i]);
    // Entries are used where they lie in the game data; one off the 2-byte grid cannot be read in place.
    bool usable = e && e->entry && reinterpret_cast<uintptr_t>(e->entry) % alignof(TPageEntry) == 0;
    s_images[i] = usable ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(e->entry)) : nullptr;
  }
}

void Particle_Shutdown() {
  ParticleType_FreeAll();
  ParticleSystem_FreeAll();
  FreeTextures();
  for (TPageEntry*& e : s_images) e = nullptr;
}
