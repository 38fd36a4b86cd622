// Backgrounds as a game meets them: a small byte-code game run by the program itself loads an image
// file from its save area and saves what it got.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include "tests/support/program_game.h"

namespace {

// Byte code of a run of calls: arguments pushed last first, each answer kept in a global variable or
// shown on its own line.
struct Calls {
  std::string code;
  Calls& Call(const std::string& name, const std::vector<std::string>& args, const std::string& into = "") {
    for (size_t i = args.size(); i-- > 0;) code += args[i];
    code += "  call.i " + name + " " + std::to_string(args.size()) + "\n";
    code += into.empty() ? "  popz.v\n" : "  pop.v.v global." + into + "\n";
    return *this;
  }
  Calls& Show(const std::string& name, const std::vector<std::string>& args) {
    Call(name, args, "shown");
    return Call("show_debug_message", {Global("shown")});
  }
  static std::string Number(int n) { return "  push.i " + std::to_string(n) + "\n  conv.i.v\n"; }
  static std::string Text(const std::string& t) { return "  push.s \"" + t + "\"\n  conv.s.v\n"; }
  static std::string Global(const std::string& name) { return "  push.v global." + name + "\n"; }
};

void WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px;
  for (uint32_t i = 0; i < width * height; i++) px.insert(px.end(), {r, g, b});
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) << path;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// An image wider than the device's largest texture (8192 on the software device) cannot be drawn: the
// game is told so in the words below and gets an opaque red background of the largest size instead.
TEST(BackgroundsFromTheProgram, AnImageOverTheTextureLimitBecomesOpaqueRed) {
  const std::string home = ::testing::TempDir() + "kq_bg_limit_" + std::to_string(getpid());
  const std::string area = home + "/kqbglimit";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(area);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 8200;
  img.height = 2;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> green(size_t(img.width) * img.height * 3, 0);
  for (size_t i = 1; i < green.size(); i += 3) green[i] = 200;
  ASSERT_TRUE(png_image_write_to_file(&img, (area + "/wide.png").c_str(), 0, green.data(), 0, nullptr));

  const std::string code =
      "  push.i.e 0\n  conv.i.v\n  push.i.e 0\n  conv.i.v\n  push.s \"wide.png\"\n  conv.s.v\n"
      "  call.i background_add 3\n  call.i show_debug_message 1\n  popz.v\n"
      "  push.s \"saved.png\"\n  conv.s.v\n  push.i.e 0\n  conv.i.v\n  call.i background_save 2\n  popz.v\n";
  ProgramRun r = RunGame(ScriptGame("kqbglimit", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Error creating background: image width or height exceeds maximum texture size of "
                       "8192\n"),
            std::string::npos)
      << r.out;

  png_image saved{};
  saved.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&saved, (area + "/saved.png").c_str())) << r.out;
  saved.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(saved));
  ASSERT_TRUE(png_image_finish_read(&saved, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(saved.width, 8192u);
  EXPECT_EQ(saved.height, 2u);
  size_t notRed = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4)
    if (px[i] != 255 || px[i + 1] != 0 || px[i + 2] != 0 || px[i + 3] != 255) notRed++;
  EXPECT_EQ(notRed, 0u) << "first pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << ","
                        << int(px[3]);
  std::filesystem::remove_all(home);
}

// A replacement that cannot be decoded leaves the background as it was, its picture still drawn from
// its own texture: the next texture made (here a sprite's) takes no part in drawing it.
TEST(BackgroundsFromTheProgram, AReplacementThatCannotBeDecodedLeavesTheOldPicture) {
  const std::string home = Home("kq_bg_keep_");
  const std::string area = home + "/kqbgkeep";
  std::filesystem::create_directories(area);
  WriteRgbPng(area + "/red.png", 4, 2, 255, 0, 0);
  WriteRgbPng(area + "/blue.png", 4, 2, 0, 0, 255);
  std::ofstream(area + "/note.png") << "not a picture\n";
  using C = Calls;
  C c;
  auto drawAndRead = [&c] {
    c.Call("surface_set_target", {C::Global("surf")}).Call("draw_clear_alpha", {C::Number(0), C::Number(0)});
    c.Call("draw_background", {C::Global("bg"), C::Number(0), C::Number(0)}).Call("surface_reset_target", {});
    c.Show("surface_getpixel", {C::Global("surf"), C::Number(1), C::Number(1)});
  };
  c.Call("background_add", {C::Text("red.png"), C::Number(0), C::Number(0)}, "bg");
  c.Call("surface_create", {C::Number(8), C::Number(8)}, "surf");
  drawAndRead();
  c.Show("background_replace", {C::Global("bg"), C::Text("note.png"), C::Number(0), C::Number(0)});
  c.Call("sprite_add",
         {C::Text("blue.png"), C::Number(1), C::Number(0), C::Number(0), C::Number(0), C::Number(0)});
  drawAndRead();
  c.Show("background_get_width", {C::Global("bg")});
  ProgramRun r = RunGame(ScriptGame("kqbgkeep", c.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "Failed to decode background data in note.png");
  ASSERT_NE(at, lines.end()) << r.out;
  ASSERT_GE(lines.end() - at, 4) << r.out;
  EXPECT_EQ(*(at - 1), "255") << "red before the replacement";
  EXPECT_EQ(*(at + 1), "0") << "the replacement failed";
  EXPECT_EQ(*(at + 2), "255") << "still red after it\n" << r.out;
  EXPECT_EQ(*(at + 3), "4") << "its size kept";
  std::filesystem::remove_all(home);
}
