// The builder's inputs: the manifest of compiled functions and the JSON description.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tools/gamedata_builder/description_json.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/gamedata_builder/manifest.h"

namespace {

// Parses one accepted text and five refused ones. The names are compared as a whole vector, so
// their order counts as well as their spelling.
TEST(Manifest, ReadsNamesInOrderAndRefusesAnythingElse) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(Manifest_Parse(
      "// table\n#pragma once\n\nKQL_FN(kql_Script_a)\n  KQL_FN(kql_Object_b_Step_0)  \r\n", &names, &error))
      << error;
  EXPECT_EQ(names, (std::vector<std::string>{"kql_Script_a", "kql_Object_b_Step_0"}));
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"KQL_FN(a)\nKQL_FN(a)\n", "manifest line 2: a is listed twice"},
      {"KQL_FN(a b)\n", "manifest line 1: expected KQL_FN(name)"},
      {"KQL_FN(9a)\n", "expected KQL_FN(name)"},
      {"KQL_FN()\n", "expected KQL_FN(name)"},
      {"kql_Script_a\n", "expected KQL_FN(name), found \"kql_Script_a\""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Manifest_Parse(c.text, &names, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

// Needs KQ_SOURCE_DIR and KQ_BINARY_DIR in the environment, and fixture.win already written under
// the second.
TEST(Description, ReadsTheFixtureAndBuildsWhatTheToolWrote) {
  std::string source = std::getenv("KQ_SOURCE_DIR");
  std::string dir = source + "/tests/fixtures";
  FILE* f = std::fopen((dir + "/fixture_game.json").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  GameDescription game;
  std::string manifestPath, error;
  ASSERT_TRUE(GameDescription_FromJson(text, dir, &game, &manifestPath, &error)) << error;
  // The manifest's path comes back joined to the directory passed in, so it can be opened as it
  // stands.
  EXPECT_EQ(manifestPath, dir + "/fixture_manifest.h");
  ASSERT_EQ(game.objects.size(), 4u);
  EXPECT_EQ(game.objects[2].parent, "oChild");
  EXPECT_EQ(game.objects[1].events[1].subObject, "oWall");
  std::vector<std::string> manifest;
  ASSERT_TRUE(Manifest_ReadFile(manifestPath, &manifest, &error)) << error;
  std::vector<uint8_t> data;
  ASSERT_TRUE(GameDataBuilder_Build(game, manifest, &data, &error)) << error;

  FILE* built =
      std::fopen((std::string(std::getenv("KQ_BINARY_DIR")) + "/tests/fixtures/fixture.win").c_str(), "rb");
  ASSERT_NE(built, nullptr);
  std::vector<uint8_t> tool;
  // An int rather than a char: EOF must stay distinct from the byte 0xFF, which binary data may
  // contain.
  int c;
  while ((c = std::fgetc(built)) != EOF) tool.push_back(uint8_t(c));
  std::fclose(built);
  EXPECT_EQ(data, tool);  // byte for byte: the same description gives the same container
}

TEST(Description, RefusesMistakesWithTheirPlace) {
  struct Case {
    const char* json;
    // Part of the expected message. Places count from zero: in [0, "a"] the bad entry is the
    // second one and is named room_order[1].
    const char* message;
  } cases[] = {
      {"{\"objects\": [{\"name\": \"o\", \"solidd\": true}]}", "object 0: unknown key \"solidd\""},
      {"{\"header\": {\"width\": \"wide\"}}", "header: width should be a number"},
      {"{\"header\": {\"width\": 1.5}}", "header: width should be a whole number"},
      {"{\"header\": {\"room_order\": [0, \"a\"]}}", "header: room_order[1] should be a room index"},
      {"{\"rooms\": [{\"name\": \"r\", \"instances\": [{\"x\": 1, \"scale\": 2}]}]}",
       "room 0 instance 0: unknown key \"scale\""},
      {"{\"textures\": [{\"hex\": \"0g\"}]}", "texture 0: hex holds a character"},
      {"{\"scripts\": [}", "the description is not valid JSON"},
      {"[1, 2]", "description: is not a JSON object"},
  };
  for (const Case& c : cases) {
    // Fresh objects for each case, so a message left by an earlier case cannot satisfy this one.
    GameDescription game;
    std::string manifest, error;
    EXPECT_FALSE(GameDescription_FromJson(c.json, ".", &game, &manifest, &error)) << c.json;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.json << ": " << error;
  }
}

}  // namespace
