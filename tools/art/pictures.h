// The pictures of the puzzle game: each sprite of the manifest names a drawing ("draw") and its
// arguments; the frames of an animation are made from the frame number, never drawn one by one.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/art/draw_kit.h"

struct SpriteSpec {
  int32_t index = -1;
  std::string name;
  int32_t width = 1, height = 1, frames = 1;
  int32_t originX = 0, originY = 0;
  int32_t bboxMode = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  bool precise = false;
  std::string draw;
  // The texture group its frames are packed in (`texture_group`): empty, the common pages.
  std::string group;
  // The most its group's pages measure (`page_size`, a power of two; 0: the packer's usual size).
  int32_t pageSize = 0;
  std::map<std::string, std::string> words;  // text arguments
  std::map<std::string, double> numbers;     // number arguments
  std::vector<std::string> texts;            // per-frame texts (text-bearing sprites)
  std::vector<std::string> states;           // per-frame states ("up", "held", "off", icon names...)

  std::string Word(const std::string& key, const std::string& fallback = "") const {
    auto it = words.find(key);
    return it == words.end() ? fallback : it->second;
  }
  double Number(const std::string& key, double fallback = 0) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
  }
  std::string TextOf(int frame) const { return texts.empty() ? "" : texts[size_t(frame) % texts.size()]; }
  std::string StateOf(int frame) const {
    return states.empty() ? "up" : states[size_t(frame) % states.size()];
  }
};

// False when the drawing is unknown.
bool Picture_Draw(const SpriteSpec& spec, int frame, Canvas& canvas);
