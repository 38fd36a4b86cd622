// What a game is told when a built-in meets a missing file, a vertex buffer that lost its format, a
// damaged archive entry, a sprite of a kind it cannot take, a font size the rasteriser cannot take or
// collision categories used up: small byte-code games run by the program itself, its console captured.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "tests/support/program_game.h"
#include "tools/gamedata_builder/texture_packer.h"

namespace {

// One call in byte code: the arguments are pushed last first; the answer goes to `into` (a global
// variable) or is dropped.
struct Script {
  std::string code;
  Script& Say(const std::string& text) { return Call("show_debug_message", {Text(text)}); }
  Script& Call(const std::string& name, const std::vector<std::string>& args, const std::string& into = "") {
    for (size_t i = args.size(); i-- > 0;) code += args[i];
    code += "  call.i " + name + " " + std::to_string(args.size()) + "\n";
    code += into.empty() ? "  popz.v\n" : "  pop.v.v global." + into + "\n";
    return *this;
  }
  static std::string Number(double d) { return "  push.d " + std::to_string(d) + "\n  conv.d.v\n"; }
  static std::string Text(const std::string& t) { return "  push.s \"" + t + "\"\n  conv.s.v\n"; }
  static std::string Global(const std::string& name) { return "  push.v global." + name + "\n"; }
};

// The text printed between the line `from` and the line `to`.
std::string Between(const std::string& out, const std::string& from, const std::string& to) {
  size_t a = out.find(from + "\n"), b = out.find(to + "\n");
  if (a == std::string::npos || b == std::string::npos || b < a) return "<markers missing>";
  a += from.size() + 1;
  return out.substr(a, b - a);
}

// The message of the first error report in `text` (the line after the report's "for object"
// heading and its blank line); `text` itself when it holds no report.
std::string Reported(const std::string& text) {
  size_t at = text.find("\nfor object ");
  if (at == std::string::npos) return text;
  at = text.find(":\n\n", at);
  if (at == std::string::npos) return text;
  at += 3;
  return text.substr(at, text.find('\n', at) - at + 1);
}

// The report of case i of `count` cases, each of which the game opened with the line "case i" and
// the last of which it followed with "end".
std::string CaseReport(const std::string& out, size_t i, size_t count) {
  std::string next = i + 1 < count ? "case " + std::to_string(i + 1) : "end";
  return Reported(Between(out, "case " + std::to_string(i), next));
}

}  // namespace

// The splash screens show nothing here and always succeed: no built-in that shows one reports a file,
// whether it is there or not.
TEST(MessagesFromTheProgram, ASplashReportsNoFailureWhetherOrNotItsFileIsThere) {
  const std::string home = Home("kq_splash_");
  std::filesystem::create_directories(home + "/kqsplash");
  std::ofstream(home + "/kqsplash/there.png") << "x";
  std::ofstream(home + "/kqsplash/there.txt") << "x";
  struct Case {
    const char* call;
    std::vector<std::string> args;  // after the file name
    const char* file;
    const char* message;  // empty: nothing
  } cases[] = {
      {"splash_show_image", {Script::Number(0)}, "gone.png", ""},
      {"splash_show_text", {Script::Number(0)}, "gone.txt", ""},
      {"show_image", {Script::Number(0), Script::Number(0)}, "gone.png", ""},
      {"show_text", {Script::Number(0), Script::Number(0), Script::Number(0)}, "gone.txt", ""},
      {"splash_show_video", {Script::Number(0)}, "gone.ogv", ""},
      {"show_video", {Script::Number(0), Script::Number(0)}, "gone.ogv", ""},
      {"splash_show_image", {Script::Number(0)}, "there.png", ""},
      {"splash_show_text", {Script::Number(0)}, "there.txt", ""},
  };
  Script s;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::vector<std::string> args = {Script::Text(cases[i].file)};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    s.Say("case " + std::to_string(i)).Call(cases[i].call, args);
  }
  s.Say("end");
  ProgramRun r = RunGame(ScriptGame("kqsplash", s.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string expected = *cases[i].message ? std::string(cases[i].message) + "\n" : "";
    EXPECT_EQ(CaseReport(r.out, i, std::size(cases)), expected)
        << cases[i].call << "(" << cases[i].file << ")";
  }
  std::filesystem::remove_all(home);
}

// A vertex buffer whose format was deleted: the two built-ins that take a range of its vertices say
// so once the range has been checked (a bad range is still said first); the one that takes all of it
// counts it as empty.
TEST(MessagesFromTheProgram, AVertexBufferWithoutItsFormatIsReported) {
  const std::string home = Home("kq_vformat_");
  using S = Script;
  Script s;
  s.Call("vertex_format_begin", {}).Call("vertex_format_add_position", {});
  s.Call("vertex_format_end", {}, "format").Call("vertex_create_buffer", {}, "vb");
  s.Call("vertex_begin", {S::Global("vb"), S::Global("format")});
  for (int i = 0; i < 3; i++) s.Call("vertex_position", {S::Global("vb"), S::Number(i), S::Number(i)});
  s.Call("vertex_end", {S::Global("vb")});
  s.Call("buffer_create", {S::Number(64), S::Number(1), S::Number(1)}, "dest");
  s.Call("vertex_format_delete", {S::Global("format")});
  struct Case {
    std::string call;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"buffer_copy_from_vertex_buffer",
       {S::Global("vb"), S::Number(0), S::Number(2), S::Global("dest"), S::Number(0)},
       "buffer_copy_from_vertex_buffer: vertex format is invalid."},
      {"buffer_copy_from_vertex_buffer",
       {S::Global("vb"), S::Number(5), S::Number(2), S::Global("dest"), S::Number(0)},
       "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
      {"buffer_create_from_vertex_buffer_ext",
       {S::Global("vb"), S::Number(1), S::Number(1), S::Number(0), S::Number(3)},
       "buffer_create_from_vertex_buffer_ext: vertex format is invalid."},
      {"buffer_create_from_vertex_buffer_ext",
       {S::Global("vb"), S::Number(1), S::Number(1), S::Number(0), S::Number(0)},
       "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
      {"buffer_create_from_vertex_buffer",
       {S::Global("vb"), S::Number(1), S::Number(1)},
       "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    s.Say("case " + std::to_string(i)).Call(cases[i].call, cases[i].args);
  s.Say("end");
  // The game's own clean-up: the program keeps a vertex buffer until the game deletes it.
  s.Call("vertex_delete_buffer", {S::Global("vb")}).Call("buffer_delete", {S::Global("dest")});
  ProgramRun r = RunGame(ScriptGame("kqvformat", s.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(CaseReport(r.out, i, std::size(cases)), std::string(cases[i].message) + "\n")
        << cases[i].call << " case " << i;
  }
  std::filesystem::remove_all(home);
}

// An archive entry that yields fewer bytes than its header states is reported and not written; a
// whole entry beside it is.
TEST(MessagesFromTheProgram, AnArchiveEntryCutShortIsReported) {
  const std::string home = Home("kq_underflow_");
  const std::string saves = home + "/kqunderflow/";
  std::filesystem::create_directories(saves);
  const std::string text(2000, 'k');
  {
    int error = 0;
    zip_t* z = zip_open((saves + "cut.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const char* name : {"cut.txt", "whole.txt"})
      ASSERT_GE(zip_file_add(z, name, zip_source_buffer(z, text.data(), text.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  // The first entry's stated size, in its local header and in the central directory, made larger
  // than what its compressed bytes give.
  std::string bytes;
  {
    std::ifstream in(saves + "cut.zip", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const uint32_t stated = uint32_t(text.size() + 100);
  size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  std::memcpy(&bytes[local + 22], &stated, 4);
  std::memcpy(&bytes[central + 24], &stated, 4);
  std::ofstream(saves + "cut.zip", std::ios::binary) << bytes;

  Script s;
  s.Say("unzip").Call("zip_unzip", {Script::Text("cut.zip"), Script::Text("out")}).Say("end");
  ProgramRun r = RunGame(ScriptGame("kqunderflow", s.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string said = Between(r.out, "unzip", "end");
  // The note ends without a line break of its own: what is printed next follows it on the line.
  EXPECT_NE(said.find("read underflow detected"), std::string::npos) << said;
  EXPECT_EQ(said.find("read underflow detected\n"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(saves + "out/cut.txt"));
  EXPECT_EQ(std::filesystem::file_size(saves + "out/whole.txt"), text.size());
  std::filesystem::remove_all(home);
}

// A skeleton sprite given to the built-ins that copy pixels between sprites: each names the side that
// is not a bitmap sprite, the destination first.
TEST(AssetMessagesFromTheProgram, ASpriteOfAnotherKindIsNamedByItsSide) {
  const std::string home = Home("kq_kinds_");
  auto data = [](const char* name) {
    std::ifstream in(std::string(std::getenv("KQ_SOURCE_DIR")) + "/tests/skeleton/data/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Picture page;
  page.width = page.height = 64;
  page.pixels.assign(64 * 64, 0xFF808080u);
  Picture block;
  block.width = block.height = 16;
  block.pixels.assign(16 * 16, 0xFF80C040u);
  GameDescription g = ScriptGame("kqkinds", "");
  SpriteDescription skeleton, bitmap;
  skeleton.name = "sSkeleton";  // sprite 0
  skeleton.skeletonJson = data("hero.json");
  skeleton.skeletonAtlas = data("hero.atlas");
  std::string error;
  ASSERT_TRUE(Picture_EncodePng(page, &skeleton.skeletonPage, &error)) << error;
  skeleton.skeletonPageWidth = skeleton.skeletonPageHeight = 64;
  skeleton.width = 64, skeleton.height = 80;
  bitmap.name = "sBitmap";  // sprite 1
  bitmap.frames = {block};
  g.sprites = {skeleton, bitmap};
  struct Case {
    const char* call;
    int destination, source;
    const char* message;
  } cases[] = {
      {"sprite_set_alpha_from_sprite", 0, 1,
       "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
       "sprite"},
      {"sprite_set_alpha_from_sprite", 1, 0,
       "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from "
       "is a "
       "vector sprite"},
      {"sprite_assign", 0, 1,
       "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
      {"sprite_assign", 1, 0,
       "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
      {"sprite_merge", 0, 1,
       "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
      {"sprite_merge", 1, 0,
       "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
  };
  Script s;
  for (size_t i = 0; i < std::size(cases); i++)
    s.Say("case " + std::to_string(i))
        .Call(cases[i].call, {Script::Number(cases[i].destination), Script::Number(cases[i].source)});
  s.Say("end");
  g.byteCode = ".code room_start\n" + s.code;
  ProgramRun r = RunGame(g, home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(CaseReport(r.out, i, std::size(cases)), std::string(cases[i].message) + "\n")
        << cases[i].call << "(" << cases[i].destination << ", " << cases[i].source << ")";
  }
  std::filesystem::remove_all(home);
}

// A font file that opens at a size the rasteriser cannot take: the font library's error and what
// failed, on the release console. Sizes of 0 and below are the library's to take: it draws them at its
// smallest size, quietly, and the font measures text.
TEST(AssetMessagesFromTheProgram, AFontAtASizeItCannotTakeSaysSo) {
  const std::string home = Home("kq_fontsize_");
  std::filesystem::create_directories(home + "/kqfontsize");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             home + "/kqfontsize/face.ttf");
  auto add = [](Script& s, int size) {
    s.Say("size " + std::to_string(size))
        .Call("font_add",
              {Script::Text("face.ttf"), Script::Number(size), Script::Number(0), Script::Number(0),
               Script::Number(32), Script::Number(128)},
              "font")
        .Call("draw_set_font", {Script::Global("font")})
        .Call("string_width", {Script::Text("abc")}, "width")
        .Say("width")
        .Call("show_debug_message", {Script::Global("width")});
  };
  const int sizes[] = {5000, 0, -5, 12};
  Script s;
  for (int size : sizes) add(s, size);
  s.Say("end");
  ProgramRun r = RunGame(ScriptGame("kqfontsize", s.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::regex line("FreeType :: error = [0-9a-f]{8}\\(([0-9]+)\\) :: Unable to set font pixel size\n");
  std::smatch m;
  std::string said = Between(r.out, "size 5000", "width");
  ASSERT_TRUE(std::regex_match(said, m, line)) << said;
  EXPECT_NE(m[1], "0");
  EXPECT_EQ(Between(r.out, "width", "size 0"), "0\n") << "a font without glyphs measures nothing";
  for (size_t i = 1; i < std::size(sizes); i++) {
    const std::string from = "size " + std::to_string(sizes[i]);
    const std::string to = i + 1 < std::size(sizes) ? "size " + std::to_string(sizes[i + 1]) : "end";
    const std::string part = Between(r.out, from, to);
    ASSERT_EQ(part.rfind("width\n", 0), 0u) << sizes[i] << ": " << part;
    EXPECT_GT(std::atof(part.c_str() + 6), 0) << sizes[i] << ": " << part;
  }
  std::filesystem::remove_all(home);
}

// Thirty-three objects that each collide with the next, every one bound to a fixture: the 32
// collision categories are used up by the first 32, and the last is told so by name.
TEST(PhysicsMessagesFromTheProgram, TheThirtyThirdObjectToCollideGetsNoCategory) {
  const std::string home = Home("kq_categories_");
  constexpr int kObjects = 33;
  GameDescription g = ScriptGame("kqcategories", "");
  g.rooms[0].physicsWorld = 1;
  std::string events;
  for (int i = 0; i < kObjects; i++) {
    ObjectDescription o;
    o.name = "o" + std::to_string(i);
    EventDescription e;
    e.kind = 4;
    e.subObject = "o" + std::to_string((i + 1) % kObjects);
    e.code = "touch" + std::to_string(i);
    o.events = {e};
    g.objects.push_back(o);
    events += ".code " + e.code + "\n" + Script().Say("touched").code;
  }
  using S = Script;
  Script s;
  for (int i = 0; i < kObjects; i++) {
    // Far apart, so that nothing touches.
    s.Call("instance_create", {S::Number(i * 100), S::Number(1000), S::Number(i)}, "made");
    s.Call("physics_fixture_create", {}, "fixture");
    s.Call("physics_fixture_set_box_shape", {S::Global("fixture"), S::Number(4), S::Number(4)});
    if (i == kObjects - 1) s.Say("last");
    s.Call("physics_fixture_bind", {S::Global("fixture"), S::Global("made")});
  }
  s.Say("end");
  g.byteCode = events + ".code room_start\n" + s.code;
  ProgramRun r = RunGame(g, home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string said = Between(r.out, "last", "end");
  EXPECT_NE(said.find("\nUnable to assign a collision category for object o32.\n"
                      "Consider using parenting to reduce collision overheads where possible.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(r.out.find("Unable to assign"), r.out.find("Unable to assign", r.out.find("last\n")))
      << "only the last object goes without";
  std::filesystem::remove_all(home);
}

// A script that calls itself without end stops before the machine stack runs out: with a window
// (here the one in memory, whose box goes to the console) the box names the script under "Stack
// overflow..." and the program ends with code 1.
TEST(MessagesFromTheProgram, EndlessRecursionIsAStackOverflow) {
  const std::string home = Home("kq_deep_");
  GameDescription g = ScriptGame("kqdeep",
                                 "  call.i endless 0\n  popz.v\n  exit.i\n"
                                 ".code endless\n  call.i endless 0\n  ret.v\n");
  g.scripts.push_back({"endless", "endless"});
  ProgramRun r = RunGame(g, home);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Stack overflow...: endless\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(home);
}

// Built-in variables that refuse what a game assigns: the refusal is the variable's own report, or
// none, and the game goes on; a refused write is not taken for a write to a read-only variable.
TEST(MessagesFromTheProgram, ARefusedBuiltinVariableWriteIsItsOwnReportOnly) {
  const std::string home = Home("kq_refused_");
  struct Case {
    const char* variable;
    double value;
    const char* said;  // the release console's line, or the error report's message
  } cases[] = {
      {"room_speed", 0, "Trying to set the room speed to a value <= 0.\n"},
      {"room_speed", 0.5, "Trying to set the room speed to a value <= 0.\n"},
      {"transition_kind", 5,
       "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
       "SV_TransitionKind() .\n"},
      {"keyboard_lastchar", 66, ""},  // not a text: nothing changes and nothing is said
      {"caption_score", 5, ""},
  };
  Script s;
  for (size_t i = 0; i < std::size(cases); i++) {
    s.Say("case " + std::to_string(i));
    s.code += Script::Number(cases[i].value) + "  pop.v.v self.@" + cases[i].variable + "\n";
  }
  s.Say("end");
  ProgramRun r = RunGame(ScriptGame("kqrefused", s.code), home);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("Variable set failed"), std::string::npos) << r.out;
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(CaseReport(r.out, i, std::size(cases)), cases[i].said) << cases[i].variable;
  std::filesystem::remove_all(home);
}

// Writes that fail because a file stands where their folder would be: a file closed by its handle, a
// saved buffer and a saved model say nothing (the game sees the failure only where a result tells it);
// an unpacked archive entry says its own line, and only that.
TEST(MessagesFromTheProgram, AFailedWriteIsSaidOnlyWhereItsBuiltinSaysIt) {
  const std::string home = Home("kq_failed_write_");
  const std::string saves = home + "/kqfailedwrite/";
  std::filesystem::create_directories(saves);
  std::ofstream(saves + "blocked") << "a file, not a folder";
  {
    int error = 0;
    zip_t* z = zip_open((saves + "one.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    ASSERT_GE(zip_file_add(z, "entry.txt", zip_source_buffer(z, "entry", 5, 0), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  using S = Script;
  struct Case {
    const char* what;
    Script script;
    const char* said;
  };
  std::vector<Case> cases;
  {
    Script s;
    s.Call("file_text_open_write", {S::Text("blocked/t.txt")}, "h");
    s.Call("file_text_write_string", {S::Global("h"), S::Text("kept")});
    s.Call("file_text_close", {S::Global("h")});
    cases.push_back({"text file", s, ""});
  }
  {
    Script s;
    s.Call("file_bin_open", {S::Text("blocked/b.bin"), S::Number(1)}, "h");
    s.Call("file_bin_write_byte", {S::Global("h"), S::Number(65)});
    s.Call("file_bin_close", {S::Global("h")});
    cases.push_back({"binary file", s, ""});
  }
  {
    Script s;
    s.Call("buffer_create", {S::Number(4), S::Number(1), S::Number(1)}, "b");
    s.Call("buffer_save", {S::Global("b"), S::Text("blocked/s.bin")});
    cases.push_back({"buffer_save", s, ""});
  }
  {
    Script s;
    s.Call("d3d_model_create", {}, "m");
    s.Call("d3d_model_block", {S::Global("m"), S::Number(0), S::Number(0), S::Number(0), S::Number(1),
                               S::Number(1), S::Number(1), S::Number(1), S::Number(1)});
    s.Call("d3d_model_save", {S::Global("m"), S::Text("blocked/m.d3d")});
    cases.push_back({"d3d_model_save", s, ""});
  }
  {
    Script s;
    s.Call("zip_unzip", {S::Text("one.zip"), S::Text("blocked")});
    cases.push_back({"zip_unzip", s, "UNZIP: Failed to write compressed file entry :o"});
  }
  Script game;
  for (size_t i = 0; i < cases.size(); i++) {
    game.Say("case " + std::to_string(i));
    game.code += cases[i].script.code;
  }
  game.Say("end");
  ProgramRun r = RunGame(ScriptGame("kqfailedwrite", game.code), home);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (size_t i = 0; i < cases.size(); i++) {
    std::string next = i + 1 < cases.size() ? "case " + std::to_string(i + 1) : "end";
    EXPECT_EQ(Between(r.out, "case " + std::to_string(i), next), cases[i].said) << cases[i].what << "\n"
                                                                                << r.out;
  }
  EXPECT_EQ(std::filesystem::file_size(saves + "blocked"), 20u);
  std::filesystem::remove_all(home);
}
