// Decoding PNG, JPEG and GIF data in memory into 32-bit pixels 0xAARRGGBB (in memory: blue, green,
// red, alpha), row after row from the top, through libpng, libjpeg and giflib.
//
// Every decode owns its state, reads only inside the data it is given and fails cleanly (null, or
// false, with -1 for width and height) on damaged data. Images wider or taller than
// kImageMaxSide are refused. Pixels come from the tracking allocator; free them with Image_Free.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kImageMaxSide = 16384;

// useScale: the size divided by the global texture scale (GR_Texture_GlobalScale), the image halved
// while the scale is above 1. Every loader passes false: images keep their files' size, and the scale
// acts on the device textures made on demand instead.
bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height, bool useScale);
uint32_t* PNG_Decode(const uint8_t* data, size_t size, int* width, int* height, bool useScale);
// Frees pixels that PNG_Decode returned (null is allowed).
void PNG_Release(uint32_t* pixels);
uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int* width, int* height);
uint32_t* GIF_Decode(const uint8_t* data, size_t size, int* width, int* height);
void Image_Free(uint32_t* pixels);

enum ImageSignature : uint32_t { IMAGE_SIG_JPEG = 1, IMAGE_SIG_GIF = 2, IMAGE_SIG_PNG = 4 };
// The decoders whose signature the data carries: JPEG FF D8 FF, GIF "GIF8", PNG 89 "PNG".
uint32_t Image_Signatures(const uint8_t* data, size_t size);
// Tries each decoder whose signature matches, JPEG then GIF then PNG; the first that gives pixels
// wins. `pngWithoutSignature`: PNG is also tried when no signature matched (files; downloads
// need the signature).
uint32_t* Image_DecodeBySignature(const uint8_t* data, size_t size, int* width, int* height,
                                  bool pngWithoutSignature);

// A dw x dh image from an sw x sh one: destination pixel (x, y) averages the 2 x 2 source block
// at ((x * step x) >> 16, (y * step y) >> 16), steps in 16.16 fixed point (source size << 16 over
// destination size); each channel, alpha included, is the sum of the four divided by 4. The
// block's second row and column stay inside the source. dst may be src; a destination larger than
// the source in either direction is refused (nothing written).
void Image_Downsample(int dw, int dh, uint32_t* dst, int sw, int sh, const uint32_t* src);
// Halves a w x h image in place (Image_Downsample); *w and *h become the halves. Nothing for an
// image of one pixel in either direction.
void Image_Halve(uint32_t* pixels, int* width, int* height);
