// Run-time sprites and backgrounds from web addresses: the image is fetched by the HTTP layer and,
// when it arrives (status 200, at least one byte, the position still holding its sprite or
// background), decoded by signature (JPEG, GIF, PNG) into that position. Every download, failed or
// not, is reported as asynchronous event 60 with "filename" (the address), "id" (the index),
// "http_status" and "status" (0 with data, -1 without).
#pragma once
#include <cstdint>

enum : int32_t {
  URL_IMAGE_PRECISE = 1,
  URL_IMAGE_REMOVE_BACKGROUND = 2,
  URL_IMAGE_SMOOTH = 4,
  URL_IMAGE_PRELOAD = 8,
};

// False when the address is not http:// or https:// (nothing started).
bool Sprite_StartDownload(int32_t index, const char* url, int32_t imageCount, int32_t xorig, int32_t yorig,
                          int32_t flags);
bool Background_StartDownload(int32_t index, const char* url, int32_t flags);
