// The compiled game's references: set up before the chunks, bound by name after them; a load with
// a reference that does not bind, or with a name listed twice, fails and names them all.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "gamedata/compiled_game.h"
#include "gamedata/game_data.h"
#include "tests/gamedata/gamedata_test_util.h"

namespace {

// A function table and built-in variables as the runner's core will give them.
std::map<std::string, int32_t> g_Builtins = {{"x", 3}, {"room_speed", 41}};
std::map<std::string, int32_t> g_Functions = {{"instance_create", 7}, {"show_debug_message", 12}};
// These record the names handed to the services below, in call order. The first service empties
// both, so names left by an earlier set-up do not mix with the next one's.
std::vector<std::string> g_Defined, g_Globals;

// The services are matched by position, so their order here must follow the order of the struct's
// members. The lambdas capture nothing and share their state through the namespace-scope tables
// above.
const BindingServices kServices = {
    [](int32_t, int32_t, int32_t) { g_Defined.clear(), g_Globals.clear(); },
    [](const char* name, int32_t scope, int32_t slot) {
      g_Defined.push_back(std::string(name) + "@" + std::to_string(scope) + ":" + std::to_string(slot));
      // Ids start at 100000 so that they cannot be mistaken for the built-in ids 3 and 41: slot 1
      // gives 100001.
      return 100000 + slot;
    },
    [](const char* name) { g_Globals.push_back(name); },
    [](const char* name) {
      auto it = g_Builtins.find(name);
      return it == g_Builtins.end() ? -1 : it->second;
    },
    [](const char* name) {
      auto it = g_Builtins.find(name);
      if (it != g_Builtins.end()) return it->second;
      // The list is static and outlives a test, so an id from here depends on the order in which
      // new names were first asked for in the whole process. Built-in names are answered above and
      // never enter it.
      static std::vector<std::string> code;
      for (size_t i = 0; i < code.size(); i++)
        if (code[i] == name) return int32_t(100000 + i);
      code.push_back(name);
      return int32_t(100000 + code.size() - 1);
    },
    [](const char* name, int32_t* index) {
      auto it = g_Functions.find(name);
      *index = it == g_Functions.end() ? -1 : it->second;
      // A miss both returns false and leaves -1 in the index, which EveryUnboundNameIsListed reads
      // back.
      return it != g_Functions.end();
    },
};

void Nop(CInstance*, CInstance*, RValue*, int, RValue**) {}
const CompiledScriptEntry kTable[] = {{"kql_Script_a", Nop}};

// Owns the references together with a descriptor that points into them. Moving a Game keeps the
// vectors' buffers, so the pointers stay good; a copy's descriptor would still point at the lists
// of the source.
struct Game {
  std::vector<VariableRef> vars;
  std::vector<FunctionRef> funcs;
  std::vector<VariableRef*> varList;
  std::vector<FunctionRef*> funcList;
  CompiledGameDescriptor d{};
  Game(std::vector<VariableRef> v, std::vector<FunctionRef> f, int32_t slots)
      : vars(std::move(v)), funcs(std::move(f)) {
    // Element addresses are taken here, so neither vars nor funcs may grow afterwards. The closing
    // nullptr marks the end of a list, and an empty list still holds that one entry.
    for (VariableRef& r : vars) varList.push_back(&r);
    varList.push_back(nullptr);
    for (FunctionRef& r : funcs) funcList.push_back(&r);
    funcList.push_back(nullptr);
    // One number serves as both the global and the instance slot count. The 1 after them matches
    // the single entry of kTable.
    d = {nullptr, 0, slots, slots, 1, varList.data(), funcList.data(), kTable, nullptr};
  }
};

class Binding : public ::testing::Test {
 protected:
  void SetUp() override { CompiledGame_SetServices(&kServices); }
  // The services are process-wide, so they are taken away again for tests that expect none.
  void TearDown() override { CompiledGame_SetServices(nullptr); }
};

TEST_F(Binding, SetsUpSlotsThenBindsEveryReference) {
  // The number beside a variable is its slot, and -1 marks a name to be looked up among the
  // built-ins.
  Game g({{"hp", 0}, {"score", 1}, {"x", -1}, {"room_speed", -1}},
         {{"show_debug_message", 0}, {"instance_create", 0}}, 2);
  std::string error;
  ASSERT_TRUE(CompiledGame_CheckDescriptor(&g.d, &error)) << error;
  int32_t globals = 0, instances = 0;
  CompiledGame_SetupVariables(&g.d, &globals, &instances);
  EXPECT_EQ(globals, 2);
  EXPECT_EQ(instances, 2);
  // Only the two variables with slots are defined, under scope -1; x and room_speed are left out.
  EXPECT_EQ(g_Defined, (std::vector<std::string>{"hp@-1:0", "score@-1:1"}));
  EXPECT_EQ(g_Globals, (std::vector<std::string>{"hp", "score"}));
  EXPECT_EQ(g.vars[2].id, 3);  // built-ins found at set-up
  std::string unbound;
  ASSERT_TRUE(CompiledGame_BindReferences(&g.d, &unbound)) << unbound;
  EXPECT_EQ(g.vars[0].id, 100000);
  EXPECT_EQ(g.vars[1].id, 100001);
  EXPECT_EQ(g.vars[2].id, 3);
  EXPECT_EQ(g.vars[3].id, 41);
  // The functions are listed in the opposite order to their indices, which shows that binding goes
  // by name and not by position.
  EXPECT_EQ(g.funcs[0].index, 12);
  EXPECT_EQ(g.funcs[1].index, 7);
}

TEST_F(Binding, EveryUnboundNameIsListed) {
  Game g({{"hp", 0}, {"not_a_builtin", -1}}, {{"show_debug_message", 0}, {"no_such_fn", 0}, {"nor_this", 0}},
         1);
  int32_t globals = 0, instances = 0;
  CompiledGame_SetupVariables(&g.d, &globals, &instances);
  std::string unbound;
  EXPECT_FALSE(CompiledGame_BindReferences(&g.d, &unbound));
  // Binding goes on after a miss. Variables come before functions, in list order, and
  // show_debug_message still gets its 12.
  EXPECT_EQ(unbound, "variable not_a_builtin, function no_such_fn, function nor_this");
  EXPECT_EQ(g.funcs[1].index, -1);
  EXPECT_EQ(g.funcs[0].index, 12);
}

// In the last case two variables are listed and two slots are counted, yet it is refused: x has
// slot -1 and fills no slot.
TEST_F(Binding, DescriptorFaultsAreRefused) {
  struct Case {
    const char* what;
    Game game;
    const char* message;
  } cases[] = {
      {"repeated variable", Game({{"hp", 0}, {"score", 1}, {"hp", 0}, {"hp", 0}}, {}, 2),
       "variable hp is listed twice"},
      {"repeated function", Game({}, {{"f", 0}, {"g", 0}, {"f", 0}}, 0), "function f is listed twice"},
      {"more slots than variables", Game({{"hp", 0}, {"x", -1}}, {}, 2), "counts 2 global and 2 instance"},
  };
  for (Case& c : cases) {
    std::string error;
    EXPECT_FALSE(CompiledGame_CheckDescriptor(&c.game.d, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(Binding, ALoadWithUnboundReferencesFails) {
  std::vector<uint8_t> data = BuildTestGame();
  FunctionRef missing = {"no_such_builtin", 0}, found = {"instance_create", 0};
  FunctionRef* refs[] = {&found, &missing, nullptr};
  FunctionRef** saved = TestDescriptor().functionRefs;
  TestDescriptor().functionRefs = refs;
  std::string error;
  bool loaded = LoadEmbedded(&data, &error);
  // The shared descriptor is restored before the checks, because refs lives on this test's stack
  // and later loads use the same descriptor.
  TestDescriptor().functionRefs = saved;
  EXPECT_FALSE(loaded);
  EXPECT_EQ(error, "the compiled game names what this runner does not have: function no_such_builtin");
  // The name that does exist was bound although the load as a whole failed.
  EXPECT_EQ(found.index, 7);
  GameData_Free();
}

TEST_F(Binding, EachLoadRunsItsOwnGamesCompiledFunctions) {
  // What an earlier game loaded in this process left in place.
  const CompiledScriptEntry earlier[] = {{"kql_Script_earlier", Nop}};
  Code_SetCompiledScripts(earlier, 1);
  std::vector<uint8_t> data = BuildTestGame();
  std::string error;
  ASSERT_TRUE(LoadEmbedded(&data, &error)) << error;
  // The count must be that of the loaded game's own table, not the 1 set by hand above.
  EXPECT_EQ(Code_CompiledScriptCount(), TestDescriptor().functionCount);
  GameData_Free();
  // The table is cleared before the local array earlier goes out of scope.
  Code_SetCompiledScripts(nullptr, 0);
}

// Without services, variables still get ids counted from 100000, but a function has nothing to
// bind to and is reported. This uses plain TEST, so it removes the services itself.
TEST(BindingStandIns, WithoutTheCoreTablesFunctionsStayUnbound) {
  CompiledGame_SetServices(nullptr);
  Game g({{"a", 0}, {"b", 1}}, {{"f", 0}}, 2);
  int32_t globals = 0, instances = 0;
  CompiledGame_SetupVariables(&g.d, &globals, &instances);
  std::string unbound;
  EXPECT_FALSE(CompiledGame_BindReferences(&g.d, &unbound));
  EXPECT_EQ(unbound, "function f");
  EXPECT_EQ(g.vars[0].id, 100000);
  EXPECT_EQ(g.vars[1].id, 100001);
}

TEST(CompiledTable, FindsFunctionsByName) {
  Game g({}, {}, 0);
  EXPECT_EQ(CompiledGame_FindFunction(&g.d, "kql_Script_a"), 0);
  EXPECT_EQ(CompiledGame_FindFunction(&g.d, "kql_Script_b"), -1);
}

}  // namespace
