// The puzzle game's data as kq_game_data wrote it into the build (game/game.win with its
// compiled-script table and constants), read back through the dump library: the objects, sprites,
// sounds, fonts, scripts and rooms the game states, where its instances are placed, the table's
// names, and a second run of the tool that gives the same bytes.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program_run.h"
#include "tools/gamedata_builder/manifest.h"
#include "tools/gamedata_dump/gamedata_dump.h"

#include "game_ids.h"

namespace {

// Reads in binary mode so that no byte is translated. A path that cannot be opened gives an empty
// string rather than an error, so callers must treat empty as a failure themselves.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data is parsed once for the whole suite and kept in static pointers that the tests below
// only read. A test that changed the dump would change what the tests after it see.
class GameData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string bytes = ReadAll(KQ_GAME_DATA), error;
    // The three objects are made before the first early return, so SetUp can look at the error
    // text and TearDownTestSuite can delete them even when the read fails.
    game_ = new DumpedGame();
    manifest_ = new std::vector<std::string>();
    readError_ = new std::string();
    // On failure the manifest is not read and stays empty. The message goes straight into
    // readError_, where SetUp finds it.
    if (!GameDataDump_Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), game_, readError_))
      return;
    // The manifest turns a code index into a function name. Its reader reports into a local
    // string, which is copied to readError_ only on failure, so a successful read leaves that text
    // empty.
    if (!Manifest_ReadFile(std::string(KQ_GAME_GENERATED_DIR) + "/game_manifest.h", manifest_, &error))
      *readError_ = error;
  }
  static void TearDownTestSuite() {
    delete game_;
    delete manifest_;
    delete readError_;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so after a failed load each test
  // reports the load error instead of indexing into a half-filled dump.
  void SetUp() override { ASSERT_TRUE(readError_->empty()) << KQ_GAME_DATA << ": " << *readError_; }

  // Finds an object whose index is not fixed by its name, looking only at slots that are present.
  // Callers must check for the -1 of a missing name before using the result as an index.
  static int32_t ObjectIndex(const std::string& name) {
    for (size_t i = 0; i < game_->objects.size(); i++)
      if (game_->objects[i].present && game_->objects[i].name == name) return int32_t(i);
    return -1;
  }
  // Gives "none" both for a negative code, which means no function, and for an index past the
  // manifest's end. A wrong index then shows up as a name mismatch and not as a read out of
  // bounds.
  static std::string CodeName(int32_t code) {
    return code >= 0 && size_t(code) < manifest_->size() ? (*manifest_)[size_t(code)] : "none";
  }

  static DumpedGame* game_;
  static std::vector<std::string>* manifest_;
  static std::string* readError_;
};
// Null until SetUpTestSuite fills them.
DumpedGame* GameData::game_;
std::vector<std::string>* GameData::manifest_;
std::string* GameData::readError_;

TEST_F(GameData, ObjectsStandAtTheIndicesTheGameGivesThem) {
  // From 100 up, nine indices are left out of this map: 105, 115, 116, 131, 140, 180, 184, 188 and
  // 198. With 105 required to be empty, eight are left, as many as the objects that are checked by
  // name alone below. Below 100 only the first two and last two level objects are listed.
  const std::map<int32_t, std::string> fixed = {
      {0, "oLevel1"},
      {1, "oLevel2"},
      {98, "oLevel99"},
      {99, "oLevel100"},
      {100, "oFaseOK"},
      {101, "oCreditos"},
      {102, "oAjuda"},
      {103, "oIdioma"},
      {104, "oSons"},
      {106, "oGameSpeed"},
      {107, "oVoltarMenu"},
      {108, "oRecomecarPause"},
      {109, "oContinuar"},
      {110, "oSubmit"},
      {111, "oProximo"},
      {112, "oGooglePlus"},
      {113, "oFacebook"},
      {114, "oChangePlayer"},
      {117, "oPlayerMode"},
      {118, "oAvaliar"},
      {119, "oConfirma"},
      {120, "oConfirmaRecomeca"},
      {121, "oFechar"},
      {122, "oConfirmaVoltar"},
      {123, "oConfirmaRecomecaVoltar"},
      {124, "oConquistas"},
      {125, "oRankings"},
      {126, "oConfiguracoes"},
      {127, "oVoltaMundo"},
      {128, "oAvancaMundo"},
      {129, "oIngles"},
      {130, "oPortugues"},
      {132, "oFechado"},
      {133, "oMundo1p1"},
      {134, "oMundo1p2"},
      {135, "oMoitaInterna"},
      {136, "oCamelo"},
      {137, "oCamelo2"},
      {138, "oMundo2p1"},
      {139, "oMundo2p2"},
      {141, "oFechado2"},
      {142, "oObstaculoInterno"},
      {143, "oMundo3p1"},
      {144, "oMundo3p2"},
      {145, "oObstaculoInterno2"},
      {146, "oNuvemMundo4"},
      {147, "oNuvemMundo4Chuva"},
      {148, "oMundo4p1"},
      {149, "oMundo4p2"},
      {150, "oCorujinha"},
      {151, "oCachorrinho"},
      {152, "oAnimaAgua"},
      {153, "oAnimaOndinhas"},
      {154, "oMundo5p1"},
      {155, "oMundo5p2"},
      {156, "oNuvemMundo5"},
      {157, "oNuvemMundo5Chuva"},
      {158, "oArvorezinha1"},
      {159, "oObstaculoInterno1Mundo5"},
      {160, "oObstaculoInterno2Mundo5"},
      {161, "oArvorezinha2"},
      {162, "oMenuNovo"},
      {163, "oMenuFimFaseNovo"},
      {164, "oMenuSair"},
      {165, "oMenuConfirmaRecomeca"},
      {166, "oMenuGameMode"},
      {167, "oMenuIdiomaNovo"},
      {168, "oMenuPauseNovo"},
      {169, "oMenuOptionsNovo"},
      {170, "oMenuFasesNovo"},
      {171, "oContinueProgresso"},
      {172, "oHitMenuNovo"},
      {173, "oWall"},
      {174, "oPlayerArrows"},
      {175, "oPlayerArrows2"},
      {176, "oMonte"},
      {177, "oTitulo"},
      {178, "oFimFase"},
      {179, "oMusica"},
      {181, "oPause"},
      {182, "oFinal"},
      {183, "oPortaoFechado"},
      {185, "oTransicaoSlide"},
      {186, "oTransicaoSlideVolta"},
      {187, "oTransicao"},
      {189, "oRaiosDeSol"},
      {190, "oPersonagemCapa"},
      {191, "oPersonagemCapa2"},
      {192, "oPersonagemFinal"},
      {193, "oPersonagemFinal2"},
      {194, "oSeta"},
      {195, "oLogo"},
      {196, "oNome"},
      {197, "oFundoLogo"},
      {199, "oPortaoFechadoBaixo"},
      {200, "oTelaSair"},
      {201, "oTelaConfirmaRecomeca"},
      {202, "oTelaCreditos"},
      {203, "oGameMode"},
      {204, "oTelaObrigado"},
      {205, "oTelaTutorial"},
      {206, "oTelaAjuda"},
      {207, "oChuva"},
      {208, "oCoroaFinal"},
      {209, "oClock"},
  };
  // Must be fatal: the loop below and the look at slot 105 index the vector without checks of
  // their own. The count includes the empty slot, so the highest index, 209, gives 210.
  ASSERT_EQ(game_->objects.size(), 210u);  // object_add after loading answers 210
  for (const auto& [index, name] : fixed) {
    ASSERT_TRUE(game_->objects[size_t(index)].present) << index;
    EXPECT_EQ(game_->objects[size_t(index)].name, name) << index;
  }
  // The objects the game names without an index fill free slots; 105 stays empty.
  for (const char* name : {"oJogadorUm", "oJogadorDois", "oAberto", "oAberto2", "oControl", "oPortaoAberto",
                           "oTransicaoAntigo", "oPortaoAbertoBaixo"})
    EXPECT_GE(ObjectIndex(name), 0) << name;
  EXPECT_FALSE(game_->objects[105].present);
  // The generated constants are the data's indices.
  EXPECT_EQ(obj::oMonte, 176);
  // No index is written here because this object has none fixed; the generated constant has to
  // agree with wherever the search finds the object.
  EXPECT_EQ(obj::oControl, ObjectIndex("oControl"));
  EXPECT_EQ(obj::kCount, 210);
  EXPECT_EQ(spr::sPlayer, 137);
  EXPECT_EQ(snd::xAbriu, 4);
  EXPECT_EQ(rm::room_level100, 116);
  EXPECT_EQ(fnt::fInterface, 3);
  EXPECT_EQ(scr::url_encode, 2);
  EXPECT_EQ(rm::kCount, 117);
}

// Sprites and parents are stored as indices but compared as names, so a row stays valid when an
// index moves and a failure shows readable text.
TEST_F(GameData, ObjectRecords) {
  struct Row {
    const char* name;
    const char* sprite;
    int32_t depth;
    bool visible, solid, persistent;
    const char* parent;
  };
  // An empty string stands for no sprite or no parent. Only oMonte has a parent here, and it is
  // not solid although oWall is, so the solid flag is checked on each object's own record and not
  // taken from its parent.
  const Row rows[] = {
      {"oWall", "sWall", 0, false, true, false, ""},
      {"oMonte", "sMonte", 0, true, false, false, "oWall"},
      {"oPlayerArrows", "sPlayer", 0, true, true, false, ""},
      {"oPlayerArrows2", "sPlayer2", 0, true, true, false, ""},
      {"oFechado", "sFechado", 10, true, false, false, ""},
      {"oAberto2", "sAberto2", 10, true, false, false, ""},
      {"oFinal", "sFinal", 0, false, false, false, ""},
      {"oFimFase", "sFimFase", -100001, true, false, false, ""},
      {"oClock", "", -100010, true, false, false, ""},
      {"oTransicao", "", -10000001, true, false, true, ""},
      {"oTransicaoAntigo", "", -1000000, true, false, true, ""},
      {"oMenuFasesNovo", "", 999998, true, false, false, ""},
      {"oHitMenuNovo", "sHitMenuNovo", 0, false, false, false, ""},
      {"oTelaSair", "sTelaSair", 0, true, false, false, ""},
      {"oTelaConfirmaRecomeca", "sTelaSair", 0, true, false, false, ""},
      {"oPersonagemCapa2", "sPersonagemCapa2", -22, true, false, false, ""},
      {"oArvorezinha2", "sArvoreAnimada2", 0, true, false, false, ""},
      {"oNuvemMundo5Chuva", "sNuvemMundo5Chuva", -20, true, false, false, ""},
  };
  for (const Row& r : rows) {
    int32_t i = ObjectIndex(r.name);
    // Stops the test before -1 is converted to size_t and used as an index.
    ASSERT_GE(i, 0) << r.name;
    const DumpedObject& o = game_->objects[size_t(i)];
    // An index that is negative or past the sprite list becomes the empty string, which matches
    // only the rows that expect no sprite.
    std::string sprite = o.sprite >= 0 && size_t(o.sprite) < game_->sprites.size()
                             ? game_->sprites[size_t(o.sprite)].name
                             : "";
    std::string parent = o.parent >= 0 ? game_->objects[size_t(o.parent)].name : "";
    EXPECT_EQ(sprite, r.sprite) << r.name;
    EXPECT_EQ(o.depth, r.depth) << r.name;
    EXPECT_EQ(o.visible, r.visible) << r.name;
    EXPECT_EQ(o.solid, r.solid) << r.name;
    EXPECT_EQ(o.persistent, r.persistent) << r.name;
    EXPECT_EQ(parent, r.parent) << r.name;
    // In GameMaker data -1 means the object has no collision mask of its own and uses its
    // sprite's.
    EXPECT_EQ(o.mask, -1) << r.name;
  }
}

TEST_F(GameData, EventsNameTheirCompiledFunctionsInTableOrder) {
  struct Row {
    const char* object;
    std::vector<std::string> events;
  };
  // Within one event type the sub-numbers run downwards, as in Collision_199, 183, 182, 176, 175,
  // 173. A collision's number is the other object's index: player one lists 175, which is
  // oPlayerArrows2, and player two lists 174, which is oPlayerArrows. A key event's number is its
  // key code, so KeyPress_85 is the U key. oWall must have no events.
  const Row rows[] = {
      {"oPlayerArrows",
       {"Create_0",      "Step_0",        "Collision_199", "Collision_183", "Collision_182", "Collision_176",
        "Collision_175", "Collision_173", "Keyboard_87",   "Keyboard_83",   "Keyboard_68",   "Keyboard_65",
        "Keyboard_8",    "Mouse_53",      "Other_75",      "Draw_0",        "KeyPress_90",   "KeyPress_80",
        "KeyPress_72",   "KeyPress_0",    "KeyRelease_84"}},
      {"oPlayerArrows2",
       {"Create_0", "Step_0", "Collision_199", "Collision_183", "Collision_182", "Collision_176",
        "Collision_174", "Collision_173", "Keyboard_40", "Keyboard_39", "Keyboard_38", "Keyboard_37",
        "Mouse_53", "Other_75", "Draw_0", "KeyPress_85", "KeyPress_0"}},
      {"oMonte", {"Create_0", "Step_0", "KeyPress_0"}},
      {"oLevel57", {"Create_0", "Mouse_10", "Mouse_4"}},
      {"oProximo", {"Create_0", "Keyboard_78", "Keyboard_0", "Other_75", "Draw_64", "KeyRelease_78"}},
      {"oPause", {"Create_0", "Step_0", "Keyboard_8", "Mouse_4", "Other_75", "Draw_0", "KeyPress_13"}},
      {"oTransicaoSlide", {"Create_0", "Destroy_0", "Step_0", "Draw_64"}},
      {"oFundoLogo", {"Create_0", "Alarm_0", "Step_0", "Mouse_53", "Other_75", "Draw_64", "Draw_0"}},
      {"oWall", {}},
  };
  for (const Row& r : rows) {
    int32_t i = ObjectIndex(r.object);
    ASSERT_GE(i, 0) << r.object;
    std::vector<std::string> names;
    // Goes from the event's stored code index through the manifest, so a row checks both that the
    // event exists and that it points at the function made for it.
    for (const DumpedEvent& e : game_->objects[size_t(i)].events) names.push_back(CodeName(e.code));
    std::vector<std::string> expected;
    for (const std::string& e : r.events) expected.push_back(std::string("kql_Object_") + r.object + "_" + e);
    // Whole lists are compared, so a missing, extra or swapped event fails as well as a wrong
    // name. For oMonte the second entry must be kql_Object_oMonte_Step_0.
    EXPECT_EQ(names, expected) << r.object;
  }
}

TEST_F(GameData, SpritesHaveTheirSizesAndFrames) {
  struct Row {
    int32_t index;
    const char* name;
    int32_t width, height, frames;
  };
  const Row rows[] = {
      {0, "sBlock", 104, 104, 1},           {1, "sLevel1", 104, 104, 1},
      {100, "sLevel100", 104, 104, 1},      {101, "sFaseOK", 104, 104, 1},
      {102, "sConfirma", 70, 70, 2},        {106, "sFechar", 70, 70, 2},
      {115, "sPlayerMode", 70, 70, 3},      {117, "sChangePlayer", 70, 70, 2},
      {118, "sSons", 123, 69, 2},           {121, "sSpeed", 123, 69, 6},
      {124, "sSubmit", 226, 50, 4},         {125, "sProximo", 296, 122, 6},
      {126, "sJogoPausado", 422, 136, 2},   {131, "sAvancaMundo", 52, 104, 2},
      {133, "sIngles", 132, 170, 2},        {137, "sPlayer", 52, 52, 20},
      {138, "sPlayer2", 52, 52, 20},        {146, "sPlayerAndandoEsquerda2", 52, 52, 4},
      {159, "sSombra", 32, 9, 1},           {163, "sMundo1p1", 416, 104, 2},
      {165, "sCamelo2", 156, 104, 20},      {175, "sNuvemMundo4", 279, 187, 1},
      {179, "sCachorrinho", 208, 160, 20},  {180, "sCorujinha", 208, 159, 20},
      {181, "sAnimaAgua", 52, 52, 19},      {187, "sArvoreAnimada1", 104, 139, 9},
      {191, "sHitMenuNovo", 230, 50, 1},    {193, "sSelecionaIdioma", 136, 138, 1},
      {198, "sSelecionaMenu", 230, 52, 5},  {201, "sContinueProgresso", 296, 122, 2},
      {209, "sTitulo", 716, 278, 65},       {210, "sFinal", 52, 52, 1},
      {211, "sSeta", 52, 57, 10},           {212, "sLogo", 217, 217, 60},
      {213, "sNome", 111, 67, 64},          {214, "sFundoLogo", 854, 854, 1},
      {217, "sBarraPause", 854, 149, 1},    {218, "sCoroaFinal", 104, 104, 1},
      {219, "sTelaObrigado", 854, 480, 2},  {220, "sTelaSair", 854, 480, 1},
      {221, "sTelaCreditos", 854, 480, 2},  {222, "sGameMode", 437, 104, 2},
      {223, "sTelaTutorial", 854, 480, 10}, {224, "sTelaAjuda", 854, 480, 10},
  };
  for (const Row& r : rows) {
    // Guards the indexing on the next line. The cast also makes a negative index huge, so it would
    // fail here too.
    ASSERT_LT(size_t(r.index), game_->sprites.size()) << r.name;
    const DumpedSprite& s = game_->sprites[size_t(r.index)];
    EXPECT_EQ(s.name, r.name) << r.index;
    EXPECT_EQ(s.width, r.width) << r.name;
    EXPECT_EQ(s.height, r.height) << r.name;
    EXPECT_EQ(s.frames, r.frames) << r.name;
  }
  // The sprites the game names by name only are there too, with the sizes it states.
  std::map<std::string, const DumpedSprite*> byName;
  // The map holds pointers into the dump's own sprite vector, which stays valid because nothing
  // resizes it during the test. Empty slots are left out so that they cannot satisfy a lookup.
  for (const DumpedSprite& s : game_->sprites)
    if (s.present) byName[s.name] = &s;
  for (auto [name, w, h, frames] :
       std::vector<std::tuple<const char*, int, int, int>>{{"sMonte", 52, 65, 1},
                                                           {"sWall", 52, 52, 1},
                                                           {"sFimFase", 854, 480, 4},
                                                           {"sChuva", 854, 480, 5},
                                                           {"sRaiosDeSol", 429, 382, 15},
                                                           {"sPersonagemFinal2", 398, 403, 12},
                                                           {"sUndo", 70, 70, 3}}) {
    // Has to come before the lookups below: operator[] on a missing name would insert a null
    // pointer, and the next line would dereference it.
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName[name]->width, w) << name;
    EXPECT_EQ(byName[name]->height, h) << name;
    EXPECT_EQ(byName[name]->frames, frames) << name;
  }
}

TEST_F(GameData, SoundsFontsAndScripts) {
  const char* sounds[] = {"xCapa",  "xClick", "xFimFase", "xPause", "xAbriu", "xMundo1", "xFase1",
                          "xFase2", "xFase3", "xFase4",   "xFase5", "xFase6", "xFase7"};
  // Fatal because the loop indexes 13 entries; the font and script counts below are fatal for the
  // same reason.
  ASSERT_EQ(game_->sounds.size(), 13u);
  for (size_t i = 0; i < 13; i++) {
    EXPECT_EQ(game_->sounds[i].name, sounds[i]);
    // The three effects are in the data; the ten tracks are streamed from Ogg files beside the program.
    bool inData = i == 1 || i == 2 || i == 4;
    // Kind 101 goes with a .wav held in the data and 100 with a streamed .ogg. The three in the
    // data are xClick, xFimFase and xAbriu; xPause, at index 3, is streamed although it stands
    // between them.
    EXPECT_EQ(game_->sounds[i].kind, inData ? 101u : 100u) << sounds[i];
    EXPECT_EQ(game_->sounds[i].file, std::string(sounds[i]) + (inData ? ".wav" : ".ogg"));
  }
  const char* fonts[] = {"fSmall", "fSuperSmall", "fUltraSmall", "fInterface", "fInterfaceSmall"};
  ASSERT_EQ(game_->fonts.size(), 5u);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(game_->fonts[i].name, fonts[i]);
  EXPECT_EQ(game_->fonts[1].size, 18);
  EXPECT_EQ(game_->fonts[2].size, 14);
  EXPECT_EQ(game_->fonts[4].size, 22);

  ASSERT_EQ(game_->scripts.size(), 20u);
  // Scripts take code entries 0 to 19 in order, which is why the first object event is expected at
  // entry 20 in the table test below.
  for (size_t i = 0; i < 20; i++) EXPECT_EQ(game_->scripts[i].code, int32_t(i)) << "script i is code entry i";
  EXPECT_EQ(game_->scripts[2].name, "url_encode");
  EXPECT_EQ(game_->scripts[15].name, "Scripts_for_smooth_moving_objects");
  EXPECT_EQ(game_->scripts[16].name, "EaseOutQuad");
  EXPECT_EQ(game_->scripts[17].name, "EaseInQuad");
  EXPECT_EQ(game_->scripts[18].name, "EaseOutCubic");
  EXPECT_TRUE(game_->globalInit.empty());
  EXPECT_EQ(game_->gameName, "Pelmora");
  // The same size as each room has in the next test.
  EXPECT_EQ(game_->width, 854);
  EXPECT_EQ(game_->height, 480);
}

TEST_F(GameData, RoomsAndWhatTheyPlace) {
  const char* first[] = {"room_intro",     "room_idioma", "room_titulo", "room_personagem", "room_menu1",
                         "room_menu2",     "room_menu3",  "room_menu4",  "room_menu5",      "room_menu6",
                         "room_menu7",     "room_menu8",  "room_menu9",  "room_menu10",     "room_tutorial",
                         "room_menu_novo", "room_modelo"};
  ASSERT_EQ(game_->rooms.size(), 117u);
  // These 17 rooms take indices 0 to 16, so level n is at 16 + n: room_level1 is 17 and
  // room_level100 is 116.
  for (size_t i = 0; i < 17; i++) EXPECT_EQ(game_->rooms[i].name, first[i]);
  for (int n = 1; n <= 100; n++)
    EXPECT_EQ(game_->rooms[size_t(16 + n)].name, "room_level" + std::to_string(n));
  for (const DumpedRoom& r : game_->rooms) {
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.width, 854) << r.name;
    EXPECT_EQ(r.height, 480) << r.name;
    EXPECT_EQ(r.speed, 30) << r.name;
    EXPECT_FALSE(r.persistent) << r.name;
  }

  // The rooms placing each object.
  std::map<std::string, int> rooms;
  for (const DumpedRoom& r : game_->rooms) {
    // A set, so that a room placing several instances of an object counts once. The totals below
    // are numbers of rooms, not of instances.
    std::set<int32_t> here;
    for (const DumpedInstance& in : r.instances) here.insert(in.object);
    for (int32_t o : here) rooms[game_->objects[size_t(o)].name]++;
  }
  EXPECT_EQ(rooms["oMusica"], 114);
  EXPECT_EQ(rooms["oChuva"], 21);
  EXPECT_EQ(rooms["oRaiosDeSol"], 92);
  EXPECT_EQ(rooms["oFinal"], 101);
  EXPECT_EQ(rooms["oPause"], 101);
  EXPECT_EQ(rooms["oClock"], 100);
  EXPECT_EQ(rooms["oPlayerArrows"], 101);
  // The lookup of an absent name inserts a zero, which is the expected answer: no room places
  // player two, who is created only during play.
  EXPECT_EQ(rooms["oPlayerArrows2"], 0);

  // Creation functions: 114 rooms and the 99 exits of room_modelo, room_level1 and room_level4-100,
  // numbered from 719 as the game's own table numbers them.
  EXPECT_EQ(CodeName(game_->rooms[0].creationCode), "kql_Room_room_intro_Create");
  // Rooms 3, 14 and 15 (room_personagem, room_tutorial and room_menu_novo) have no creation
  // function. They are the difference between the 117 rooms and the 114 room functions counted
  // below.
  EXPECT_EQ(game_->rooms[3].creationCode, -1);
  EXPECT_EQ(game_->rooms[14].creationCode, -1);
  EXPECT_EQ(game_->rooms[15].creationCode, -1);
  std::map<std::string, std::string> exits;  // room -> its exit's creation function
  int roomFunctions = 0;
  for (const DumpedRoom& r : game_->rooms) {
    if (r.creationCode >= 0) {
      roomFunctions++;
      // A room that points at another room's function fails here, since the expected name is built
      // from the room's own.
      EXPECT_EQ(CodeName(r.creationCode), "kql_Room_" + r.name + "_Create");
    }
    for (const DumpedInstance& in : r.instances) {
      if (in.creationCode < 0) continue;
      // Only the exit may carry a creation function, and it has to stand at the same place in each
      // room: 416 is 8 cells of 52 across, and -52 is one cell above the top edge.
      EXPECT_EQ(game_->objects[size_t(in.object)].name, "oFinal") << r.name;
      EXPECT_EQ(in.x, 416);
      EXPECT_EQ(in.y, -52);
      // Keyed by room, so the size checked below counts rooms that have such an exit.
      exits[r.name] = CodeName(in.creationCode);
    }
  }
  EXPECT_EQ(roomFunctions, 114);
  EXPECT_EQ(exits.size(), 99u);
  // Each room's function is numbered just before its exit's. Rooms 0 to 15 without the three that
  // have none take 719 to 731, room_modelo takes 732 and its exit 733, and room_level1 takes 734
  // and 735. Levels 2 and 3 use one number each, 736 and 737, so level 4 has 738 and its exit 739.
  // Two numbers per level from there bring the last exit to 931.
  EXPECT_EQ(exits["room_modelo"], "kql_RoomCC_room_modelo_733_Create");
  EXPECT_EQ(exits["room_level1"], "kql_RoomCC_room_level1_735_Create");
  // 101 rooms place oFinal but only 99 give it a creation function; these two levels have none.
  EXPECT_EQ(exits.count("room_level2") + exits.count("room_level3"), 0u);
  EXPECT_EQ(exits["room_level4"], "kql_RoomCC_room_level4_739_Create");
  EXPECT_EQ(exits["room_level100"], "kql_RoomCC_room_level100_931_Create");

  // The places the game fixes in its non-level rooms.
  auto at = [&](size_t room, const char* object) {
    // Answers with the first instance of the object in the room's list, so it suits objects that a
    // room places once.
    for (const DumpedInstance& in : game_->rooms[room].instances)
      if (game_->objects[size_t(in.object)].name == object) return std::make_pair(in.x, in.y);
    // A place that none of the expectations below name, so a missing object fails the comparison.
    return std::make_pair(-9999, -9999);
  };
  EXPECT_EQ(at(0, "oLogo"), std::make_pair(427, 240));
  EXPECT_EQ(at(1, "oPortugues"), std::make_pair(480, 128));
  EXPECT_EQ(at(2, "oTitulo"), std::make_pair(435, 120));
  EXPECT_EQ(at(3, "oGameMode"), std::make_pair(427, 52));
  EXPECT_EQ(at(4, "oMundo1p1"), std::make_pair(416, 52));
  EXPECT_EQ(at(12, "oLevel84"), std::make_pair(208, 108));
  EXPECT_EQ(at(13, "oLevel100"), std::make_pair(676, 104));
  EXPECT_EQ(at(13, "oVoltaMundo"), std::make_pair(0, 260));
  EXPECT_EQ(at(15, "oMenuNovo"), std::make_pair(64, 192));
  // Rooms 18 and 20 are levels 2 and 4, which place their pause object differently.
  EXPECT_EQ(at(18, "oPause"), std::make_pair(0, 0));
  EXPECT_EQ(at(20, "oPause"), std::make_pair(780, 0));
}

TEST_F(GameData, TheTableNamesEveryFunctionOnceAndTheDataUsesEachEntry) {
  // One counter per manifest entry, raised each time the data refers to it.
  std::vector<int> uses(manifest_->size(), 0);
  auto use = [&](int32_t code) {
    // A negative code is an object, room or instance without a function, and is no use of the
    // table.
    if (code < 0) return;
    // A fatal assertion inside the lambda leaves only the lambda. It keeps the counter from being
    // written out of bounds, while the walk over the remaining data goes on.
    ASSERT_LT(size_t(code), manifest_->size());
    uses[size_t(code)]++;
  };
  for (const DumpedScript& s : game_->scripts) use(s.code);
  for (const DumpedObject& o : game_->objects)
    for (const DumpedEvent& e : o.events) use(e.code);
  for (const DumpedRoom& r : game_->rooms) {
    use(r.creationCode);
    for (const DumpedInstance& in : r.instances) use(in.creationCode);
  }
  // A count of 0 is a function that nothing in the data refers to, and 2 or more means that
  // several places share one entry.
  for (size_t i = 0; i < uses.size(); i++) EXPECT_EQ(uses[i], 1) << (*manifest_)[i];
  // Scripts first, then the events object by object, then the room functions.
  EXPECT_EQ((*manifest_)[0], "kql_Script_" + game_->scripts[0].name);
  // Entry 20 follows directly on the 20 scripts, entries 0 to 19.
  EXPECT_EQ((*manifest_)[20], "kql_Object_oLevel1_Create_0");
  // The 99 level objects before this one have three events each, as oLevel57 shows with Create_0,
  // Mouse_10 and Mouse_4, so oLevel100 starts at 20 + 297 = 317.
  EXPECT_EQ((*manifest_)[20 + 3 * 99], "kql_Object_oLevel100_Create_0");
  EXPECT_EQ(manifest_->back(), "kql_RoomCC_room_level100_931_Create");
}

// The tool run again over the same sources writes the same three files, byte for byte.
TEST(GameDataTool, ASecondRunWritesTheSameBytes) {
  std::string out = std::string(std::getenv("TEST_TMPDIR")) + "/game";
  // Writes to a directory of the test's own, so the build's files stay untouched and can serve as
  // the reference.
  ProgramRun run = RunProgram("kq_game_data", std::string(KQ_GAME_DESCRIPTION_DIR) + " --art " + KQ_ART_JSON +
                                                  " --sounds " + KQ_SOUNDS_JSON + " --levels " +
                                                  KQ_LEVELS_DIR + " -o " + out);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  for (const char* file : {"game.win", "generated/game_manifest.h", "generated/game_ids.h"}) {
    std::string built = std::string(KQ_GAME_DATA);
    // Cuts the file name off the path of the built game.win to get its directory. The generated
    // headers are looked up relative to it, in the same layout that the tool writes under its
    // output directory.
    built = built.substr(0, built.rfind('/')) + "/" + file;
    std::string again = ReadAll(out + "/" + file);
    // Needed besides the comparison: ReadAll gives an empty string for a missing file, so two
    // missing files would otherwise count as equal.
    EXPECT_FALSE(again.empty()) << file;
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print the whole contents
    // of both files on a mismatch, and game.win is binary.
    EXPECT_TRUE(again == ReadAll(built)) << file << " differs from the build's";
  }
}

}  // namespace
