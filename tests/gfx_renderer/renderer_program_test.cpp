// Shaders and surfaces as a game meets them: small byte-code games run by the program itself, which has
// no shader compiler and a device whose largest side is 8192.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_game.h"

namespace {

const char kUnavailable[] = "Shader compilation is not available: this runner has no shader compiler.";

GameDescription ShaderGame(const std::string& roomStart) {
  GameDescription g = ScriptGame("kqshaders", roomStart);
  g.shaders = {{"shGlow", 1, "float4 main() : POSITION { return 0; }", "float4 main() : COLOR { return 1; }"},
               {"shTint", 1, "float4 main() : POSITION { return 0; }", "float4 main() : COLOR { return 1; }"},
               {"shNothing", 1, "", ""}};
  return g;
}

}  // namespace

// Loading the data names every shader on the console with what stopped it: the compiler's own words
// for each one that has programs, "Invalid shader" for one without; none is compiled.
TEST(ShadersFromTheProgram, EachShaderThatCannotBeCompiledIsNamed) {
  const std::string home = Home("kq_shaders_");
  const std::string code =
      "  push.s \"loaded\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n"
      "  push.i.e 0\n  conv.i.v\n  call.i shader_is_compiled 1\n  call.i show_debug_message 1\n  popz.v\n"
      "  push.s \"end\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
  ProgramRun r = RunGame(ShaderGame(code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string said =
      std::string("Error in vertex shader \"shGlow\":\n\n ") + kUnavailable + "\n" +
      "Error in vertex shader \"shTint\":\n\n " + kUnavailable + "\n" +
      "Invalid shader (is it marked as incompatible type for this target?) \"shNothing\":\n";
  EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("loaded\n0\nend\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(home);
}

// Applying a shader that was not compiled is a fatal error that names the shader and gives the
// compiler's words; the program ends as after any fatal error.
TEST(ShadersFromTheProgram, ApplyingAShaderThatWasNotCompiledIsFatal) {
  const std::string home = Home("kq_shader_set_");
  const std::string code =
      "  push.i.e 1\n  conv.i.v\n  call.i shader_set 1\n  popz.v\n"
      "  push.s \"after\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
  ProgramRun r = RunGame(ShaderGame(code), home);
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find(std::string("FATAL ERROR in Vertex Shader compilation\n\nShaderName: shTint\n\n\n") +
                       kUnavailable + "\n"),
            std::string::npos)
      << r.out;
  std::filesystem::remove_all(home);
}

// A surface wider or taller than the device can make is refused by the device, which says why on the
// release console; the game gets -1 and goes on.
TEST(SurfacesFromTheProgram, ASurfacePastTheDevicesLargestSideIsRefusedAndSaidSo) {
  const std::string home = Home("kq_bigsurface_");
  const std::string code =
      "  push.s \"big\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n"
      "  push.i.e 16\n  conv.i.v\n  push.i.e 9000\n  conv.i.v\n  call.i surface_create 2\n"
      "  call.i show_debug_message 1\n  popz.v\n"
      "  push.s \"fits\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n"
      "  push.i.e 16\n  conv.i.v\n  push.i.e 8192\n  conv.i.v\n  call.i surface_create 2\n"
      "  call.i surface_free 1\n  popz.v\n"
      "  push.s \"end\"\n  conv.s.v\n  call.i show_debug_message 1\n  popz.v\n";
  ProgramRun r = RunGame(ScriptGame("kqbigsurface", code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("big\nCreateTexture failed - 8876086c\n-1\nfits\nend\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(home);
}
