// Backgrounds as a game meets them: a small byte-code game run by the program itself loads an image
// file from its save area and saves what it got.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include "tests/support/program_game.h"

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
