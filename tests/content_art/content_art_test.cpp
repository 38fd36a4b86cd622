// The puzzle game's pictures and fonts as the loader sees them in the built content_art.win: the
// sizes, frames, origins and boxes the game relies on, both languages of every picture with words,
// the fonts' characters, and a second render that gives the same bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "assets/sprite_services.h"
#include "assets/texture.h"
#include "tests/support/embedded_game.h"
#include "tools/gamedata_builder/texture_packer.h"
#include "tools/level_solver/level.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t>* s_bytes;
bool Describe(CompiledGameDescriptor* d) {
  EmbeddedGame_Describe(d, s_bytes, nullptr, 0);
  return true;
}

class ContentArt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = new std::vector<uint8_t>(ReadAll(KQ_ART_DATA)); }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(data_->empty()) << "no " << KQ_ART_DATA;
    bytes_ = *data_;
    s_bytes = &bytes_;
    GameData_ResetRegistrations();
    SpriteAssets_Install();
    Font_RegisterLoader();
    std::string error;
    ASSERT_TRUE(EmbeddedGame_Load(Describe, &error)) << error;
  }
  void TearDown() override {
    Sprite_Clear();
    Font_Init();
    Texture_FreeAll();
    GameData_Free();
  }
  static std::vector<uint8_t>* data_;
  std::vector<uint8_t> bytes_;
};
std::vector<uint8_t>* ContentArt::data_ = nullptr;

struct Stated {
  int32_t index;
  const char* name;
  int32_t width, height, frames, ox, oy;
  int32_t box[4];  // left, top, right, bottom; left -1: the box is not stated
};

// What the game's code relies on, sprite by sprite.
const Stated kStated[] = {
    {0, "sBlock", 104, 104, 1, 0, 0, {15, 15, 88, 88}},
    {1, "sLevel1", 104, 104, 1, 0, 0, {15, 15, 88, 88}},
    {100, "sLevel100", 104, 104, 1, 0, 0, {-1}},
    {101, "sFaseOK", 104, 104, 1, 0, 0, {-1}},
    {102, "sConfirma", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {103, "sAvaliar", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {104, "sGooglePlus", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {105, "sFacebook", 70, 70, 2, 0, 0, {8, 9, 60, 60}},
    {106, "sFechar", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {115, "sPlayerMode", 70, 70, 3, 0, 0, {9, 9, 60, 60}},
    {117, "sChangePlayer", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {118, "sSons", 123, 69, 2, 0, 0, {0, 0, 122, 68}},
    {121, "sSpeed", 123, 69, 6, 0, 0, {0, 0, 122, 68}},
    {124, "sSubmit", 226, 50, 4, 0, 0, {-1}},
    {125, "sProximo", 296, 122, 6, 35, 20, {18, 8, 278, 94}},
    {126, "sJogoPausado", 422, 136, 2, 211, 60, {-1}},
    {131, "sAvancaMundo", 52, 104, 2, 0, 0, {6, 21, 45, 88}},
    {132, "sVoltaMundo", 52, 104, 2, 0, 0, {6, 21, 45, 88}},
    {133, "sIngles", 132, 170, 2, 0, 0, {0, 0, 131, 169}},
    {134, "sPortugues", 132, 170, 2, 0, 0, {0, 0, 131, 169}},
    {137, "sPlayer", 52, 52, 20, 0, 0, {0, 0, 51, 51}},
    {138, "sPlayer2", 52, 52, 20, 0, 0, {0, 0, 51, 51}},
    {139, "sPlayerAndandoFrente", 52, 52, 4, 0, 0, {0, 0, 51, 51}},
    {146, "sPlayerAndandoEsquerda2", 52, 52, 4, 0, 0, {0, 0, 51, 51}},
    {147, "sPlayerAndandoFrenteEmpurrando", 52, 52, 4, 0, 0, {0, 0, 51, 51}},
    {154, "sPlayerAndandoEsquerdaEmpurrando2", 52, 52, 4, 0, 0, {0, 0, 51, 51}},
    {159, "sSombra", 32, 9, 1, 16, 4, {-1}},
    {162, "sMundo1p2", 416, 104, 2, 208, 52, {-1}},
    {184, "sMundo5p2", 416, 104, 2, 208, 52, {-1}},
    {164, "sMoitaInterna", 52, 104, 1, 0, 52, {-1}},
    {165, "sCamelo2", 156, 104, 20, 0, 0, {-1}},
    {175, "sNuvemMundo4", 279, 187, 1, 139, 93, {-1}},
    {179, "sCachorrinho", 208, 160, 20, 0, 0, {-1}},
    {180, "sCorujinha", 208, 159, 20, 0, 0, {-1}},
    {181, "sAnimaAgua", 52, 52, 19, 0, 0, {-1}},
    {186, "sNuvemMundo5Chuva", 211, 116, 1, 105, 58, {-1}},
    {187, "sArvoreAnimada1", 104, 139, 9, 0, 0, {-1}},
    {189, "sObstaculoInterno2Mundo5", 52, 104, 9, 0, 52, {-1}},
    {191, "sHitMenuNovo", 230, 50, 1, 0, 0, {0, 0, 229, 49}},
    {193, "sSelecionaIdioma", 136, 138, 1, 2, -7, {-1}},
    {194, "sSelecionaSom", 125, 66, 1, 1, 0, {-1}},
    {195, "sSelecionaAjuda", 103, 103, 1, -4, 0, {-1}},
    {196, "sSelecionaConquistas", 70, 70, 1, 0, 0, {-1}},
    {197, "sSelecionaFase", 104, 104, 1, 0, 0, {13, 13, 91, 90}},
    {198, "sSelecionaMenu", 230, 52, 5, 1, 0, {-1}},
    {201, "sContinueProgresso", 296, 122, 2, 35, 20, {18, 7, 277, 93}},
    {209, "sTitulo", 716, 278, 65, 358, 139, {-1}},
    {210, "sFinal", 52, 52, 1, 0, 0, {23, 0, 28, 0}},
    {211, "sSeta", 52, 57, 10, 0, 0, {-1}},
    {212, "sLogo", 217, 217, 60, 108, 138, {-1}},
    {213, "sNome", 111, 67, 64, 55, 0, {-1}},
    {214, "sFundoLogo", 854, 854, 1, 0, 0, {-1}},
    {217, "sBarraPause", 854, 149, 1, 0, 149, {-1}},
    {218, "sCoroaFinal", 104, 104, 1, 0, 52, {16, 24, 86, 78}},
    {219, "sTelaObrigado", 854, 480, 2, 0, 0, {0, 0, 853, 479}},
    {220, "sTelaSair", 854, 480, 1, 0, 0, {-1}},
    {221, "sTelaCreditos", 854, 480, 2, 0, 0, {-1}},
    {222, "sGameMode", 437, 104, 2, 218, 52, {-1}},
    {223, "sTelaTutorial", 854, 480, 10, 0, 0, {0, 0, 853, 479}},
    {224, "sTelaAjuda", 854, 480, 10, 0, 0, {0, 0, 853, 479}},
};

// Sprites whose index the game leaves open: found by name, with what the game states of them.
const Stated kByName[] = {
    {-1, "sMonte", 52, 65, 1, 0, 13, {0, 13, 51, 64}},
    {-1, "sPortaoFechado", 52, 52, 1, 0, 0, {0, 0, 51, 51}},
    {-1, "sPortaoAberto", 52, 52, 1, 0, 0, {0, 0, 51, 51}},
    {-1, "sPortaoFechadoBaixo", 52, 52, 1, 0, 0, {0, 0, 51, 51}},
    {-1, "sPortaoAbertoBaixo", 52, 52, 1, 0, 0, {0, 0, 51, 51}},
    {-1, "sWall", 52, 52, 1, 0, 0, {0, 0, 51, 51}},
    {-1, "sFechado", 52, 52, 1, 0, 0, {23, 23, 28, 28}},
    {-1, "sAberto", 52, 52, 1, 0, 0, {23, 23, 28, 28}},
    {-1, "sFechado2", 52, 52, 1, 0, 0, {23, 23, 28, 28}},
    {-1, "sAberto2", 52, 52, 1, 0, 0, {23, 23, 28, 28}},
    {-1, "sFimFase", 854, 480, 4, 427, 240, {-1}},
    {-1, "sControl", 70, 70, 2, 0, 0, {-1}},
    {-1, "sArrowLeft", 70, 70, 2, 0, 0, {-1}},
    {-1, "sArrowRight", 70, 70, 2, 0, 0, {-1}},
    {-1, "sArrowUp", 70, 70, 2, 0, 0, {-1}},
    {-1, "sArrowDown", 70, 70, 2, 0, 0, {-1}},
    {-1, "sRecomecar", 70, 70, 2, 0, 0, {-1}},
    {-1, "sPause", 70, 70, 2, 0, 0, {-1}},
    {-1, "sUndo", 70, 70, 3, 0, 0, {-1}},
    {-1, "sConfiguracoes", 70, 70, 2, 0, 0, {9, 9, 60, 60}},
    {-1, "sIdioma", 123, 69, 2, 0, 0, {0, 0, 122, 68}},
    {-1, "sCreditos", 169, 173, 2, 30, 20, {30, 20, 135, 125}},
    {-1, "sAjuda", 170, 173, 2, 30, 20, {30, 20, 135, 125}},
    {-1, "sContinuar", 296, 122, 4, 35, 20, {18, 7, 278, 93}},
    {-1, "sRecomecarPause", 296, 122, 4, 35, 20, {18, 7, 278, 93}},
    {-1, "sVoltarMenu", 296, 121, 4, 35, 20, {18, 7, 278, 93}},
    {-1, "sStart", 296, 121, 2, 35, 20, {-1}},
    {-1, "sOptions", 296, 121, 2, 35, 20, {-1}},
    {-1, "sExit", 296, 121, 2, 35, 20, {-1}},
    {-1, "sTextoConfiguracoes", 274, 139, 2, 137, 69, {-1}},
    {-1, "sChuva", 854, 480, 5, 0, 0, {-1}},
    {-1, "sRaiosDeSol", 429, 382, 15, 0, 0, {-1}},
    {-1, "sPersonagemCapa", 398, 403, 12, 0, 0, {-1}},
    {-1, "sPersonagemCapa2", 398, 403, 12, 0, 0, {-1}},
    {-1, "sPersonagemFinal", 398, 403, 12, 0, 0, {-1}},
    {-1, "sPersonagemFinal2", 398, 403, 12, 0, 0, {-1}},
};

void ExpectSprite(const Stated& s, int32_t index) {
  SCOPED_TRACE(s.name);
  ASSERT_TRUE(Sprite_Exists(index));
  EXPECT_STREQ(Sprite_GetName(index), s.name);
  CSprite* sp = Sprite_Data(index);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->width, s.width);
  EXPECT_EQ(sp->height, s.height);
  EXPECT_EQ(sp->frameCount, s.frames);
  EXPECT_EQ(sp->xorigin, s.ox);
  EXPECT_EQ(sp->yorigin, s.oy);
  EXPECT_FALSE(sp->precise);
  if (s.box[0] >= 0) {
    for (int i = 0; i < 4; i++) EXPECT_EQ(sp->bbox[i], s.box[i]) << "box side " << i;
  }
}

TEST_F(ContentArt, EverySpriteTheGameStatesHasItsIndexSizeFramesOriginAndBox) {
  for (const Stated& s : kStated) ExpectSprite(s, s.index);
  for (const Stated& s : kByName) {
    int32_t index = Sprite_Find(s.name);
    ASSERT_GE(index, 0) << s.name;
    ExpectSprite(s, index);
  }
  // The level buttons: one per level, number in the painted tile between rows 15 and 88.
  for (int n = 1; n <= 100; n++) {
    std::string name = "sLevel" + std::to_string(n);
    ASSERT_EQ(Sprite_Find(name.c_str()), n);
    EXPECT_EQ(Sprite_Data(n)->bbox[1], 15) << name;
    EXPECT_EQ(Sprite_Data(n)->bbox[3], 88) << name;
  }
  // Every child sprite of the play field: 52 x 52, origin (0, 0), the whole cell as its box.
  for (const char* who : {"", "2"})
    for (const char* dir : {"Frente", "Cima", "Direita", "Esquerda"})
      for (const char* push : {"", "Empurrando"}) {
        std::string name = std::string("sPlayerAndando") + dir + push + who;
        ExpectSprite({-1, name.c_str(), 52, 52, 4, 0, 0, {0, 0, 51, 51}}, Sprite_Find(name.c_str()));
      }
}

// Frames of a sprite as drawn (PNG frames beside the built data).
Picture Frame(const std::string& name, int frame) {
  std::vector<uint8_t> png =
      ReadAll(std::string(KQ_ART_DIR) + "/frames/" + name + "_" + std::to_string(frame) + ".png");
  Picture p;
  std::string error;
  EXPECT_TRUE(Picture_DecodePng(png.data(), png.size(), &p, &error)) << name << " " << frame << ": " << error;
  return p;
}

TEST_F(ContentArt, EveryPictureWithWordsHasAnEnglishAndAPortugueseFrame) {
  struct Pair {
    const char* name;
    int english, portuguese;
  };
  const Pair pairs[] = {
      {"sProximo", 0, 1},
      {"sProximo", 2, 3},
      {"sProximo", 4, 5},
      {"sContinuar", 0, 1},
      {"sRecomecarPause", 0, 1},
      {"sVoltarMenu", 0, 1},
      {"sStart", 0, 1},
      {"sOptions", 0, 1},
      {"sExit", 0, 1},
      {"sContinueProgresso", 0, 1},
      {"sSubmit", 0, 1},
      {"sSpeed", 0, 3},
      {"sSpeed", 2, 5},
      {"sJogoPausado", 0, 1},
      {"sTextoConfiguracoes", 0, 1},
      {"sGameMode", 0, 1},
      {"sTelaObrigado", 0, 1},
      {"sTelaCreditos", 0, 1},
      {"sFimFase", 0, 1},
      {"sFimFase", 2, 3},
      {"sMundo1p1", 0, 1},
      {"sMundo3p2", 0, 1},
      {"sMundo5p2", 0, 1},
  };
  for (const Pair& p : pairs) {
    int32_t index = Sprite_Find(p.name);
    ASSERT_GE(index, 0) << p.name;
    ASSERT_GT(Sprite_Data(index)->frameCount, std::max(p.english, p.portuguese)) << p.name;
    Picture en = Frame(p.name, p.english), pt = Frame(p.name, p.portuguese);
    EXPECT_NE(en.pixels, pt.pixels) << p.name << ": the two languages draw the same picture";
  }
  for (int page = 0; page < 5; page++)
    for (const char* name : {"sTelaTutorial", "sTelaAjuda"})
      EXPECT_NE(Frame(name, 2 * page).pixels, Frame(name, 2 * page + 1).pixels) << name << " page " << page;
}

// The help screen opens with its close button (70 x 70) at the room's right edge less 75, 15 down:
// nothing on any page may hide under it.
TEST_F(ContentArt, TheHelpPagesLeaveTheCloseButtonsCornerEmpty) {
  const int x0 = 854 - 75, y0 = 15;
  for (int f = 0; f < 10; f++) {
    Picture p = Frame("sTelaAjuda", f);
    const uint32_t screen = p.pixels[size_t(y0) * size_t(p.width) + size_t(x0)];
    int other = 0;
    for (int y = y0; y < y0 + 70; y++)
      for (int x = x0; x < x0 + 70; x++) other += p.pixels[size_t(y) * size_t(p.width) + size_t(x)] != screen;
    EXPECT_EQ(other, 0) << "frame " << f;
  }
}

// The menus stack their label buttons 60 (title) or 72 (pause, end of level) pixels apart and test the
// pointer on a 230 x 50 box at each row's point, the sprite's origin: a button painted outside that box
// would cover its neighbour or draw where a click misses it. (The big buttons the title menu and the
// pause and end-of-level screens share with other screens are bigger by design: below.)
TEST_F(ContentArt, MenuButtonsKeepInsideTheirRowAndTheTitleAboveTheMenu) {
  const char* buttons[] = {"sStart", "sOptions", "sExit"};
  for (const char* name : buttons) {
    int32_t index = Sprite_Find(name);
    ASSERT_GE(index, 0) << name;
    const int ox = Sprite_Data(index)->xorigin, oy = Sprite_Data(index)->yorigin;
    for (int f = 0; f < Sprite_Data(index)->frameCount; f++) {
      Picture p = Frame(name, f);
      int painted = 0, outside = 0;
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
          if (!(p.pixels[size_t(y) * size_t(p.width) + size_t(x)] >> 24)) continue;
          painted++;
          if (x < ox || x > ox + 229 || y < oy || y > oy + 49) outside++;
        }
      EXPECT_GT(painted, 230 * 50 / 2) << name << " frame " << f;
      EXPECT_EQ(outside, 0) << name << " frame " << f << " paints outside its row";
    }
  }
  // The resting title, drawn at y 120 about its origin, keeps above the title menu's first row (y 230).
  int32_t title = Sprite_Find("sTitulo");
  ASSERT_GE(title, 0);
  Picture p = Frame("sTitulo", Sprite_Data(title)->frameCount - 1);
  const int firstRow = 230 - 120 + Sprite_Data(title)->yorigin;
  for (int y = firstRow; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      ASSERT_EQ(p.pixels[size_t(y) * size_t(p.width) + size_t(x)] >> 24, 0u)
          << "title pixel at " << x << ", " << y;
}

// The big buttons of the pause, end-of-level and game-mode screens (Resume, Restart, Map, Next,
// Continue): a face filled with the button's colour and lettered in white over a dark see-through shadow
// along its bottom edge, the two together filling their box and nothing else; a held button shows the
// same picture as at rest; Next without a next level is light grey with grey words in a box of its own.
TEST_F(ContentArt, TheBigButtonsAreColouredFacesWithWhiteWordsAndTheSamePictureHeld) {
  const uint32_t kGreen = 0x5CBF4A, kTeal = 0x2FA6A0, kGrey = 0xD3D3D9;
  const struct {
    const char* name;
    int frame;
    uint32_t face;
    int box[4];  // left, top, right, bottom
    int held;    // the held frame showing the same picture, or -1
  } cases[] = {
      {"sContinuar", 0, kGreen, {18, 7, 278, 93}, 2},
      {"sContinuar", 1, kGreen, {18, 7, 278, 93}, 3},
      {"sRecomecarPause", 0, kTeal, {18, 7, 278, 93}, 2},
      {"sRecomecarPause", 1, kTeal, {18, 7, 278, 93}, 3},
      {"sVoltarMenu", 0, kTeal, {18, 7, 278, 93}, 2},
      {"sVoltarMenu", 1, kTeal, {18, 7, 278, 93}, 3},
      {"sProximo", 0, kGreen, {18, 8, 278, 94}, 2},
      {"sProximo", 1, kGreen, {18, 8, 278, 94}, 3},
      {"sProximo", 4, kGrey, {19, 8, 277, 90}, -1},
      {"sProximo", 5, kGrey, {19, 8, 277, 90}, -1},
      {"sContinueProgresso", 0, kGreen, {18, 7, 277, 93}, -1},
      {"sContinueProgresso", 1, kGreen, {18, 7, 277, 93}, -1},
  };
  auto channel = [](uint32_t px, int shift) { return int(px >> shift & 0xFF); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(c.frame));
    Picture p = Frame(c.name, c.frame);
    auto at = [&](int x, int y) { return p.pixels[size_t(y) * size_t(p.width) + size_t(x)]; };
    int left = p.width, top = p.height, right = -1, bottom = -1, white = 0;
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        uint32_t px = at(x, y);
        if (!(px >> 24)) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        white += px >> 24 == 255 && channel(px, 16) > 240 && channel(px, 8) > 240 && channel(px, 0) > 240;
      }
    EXPECT_EQ(left, c.box[0]);
    EXPECT_EQ(top, c.box[1]);
    EXPECT_EQ(right, c.box[2]);
    EXPECT_EQ(bottom, c.box[3]);
    const int middle = (c.box[0] + c.box[2]) / 2;
    // the face, above the words, in the button's own colour
    uint32_t face = at(middle, c.box[1] + 8);
    EXPECT_EQ(face >> 24, 255u);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(face, shift), channel(c.face, shift), 8) << std::hex << face;
    if (c.face == kGrey)
      EXPECT_EQ(white, 0) << "grey words";
    else
      EXPECT_GT(white, 300) << "white words";
    // the shadow along the bottom edge: dark and see-through
    uint32_t shadow = at(middle, c.box[3]);
    EXPECT_GT(shadow >> 24, 40u) << std::hex << shadow;
    EXPECT_LT(shadow >> 24, 200u) << std::hex << shadow;
    for (int shift : {16, 8, 0}) EXPECT_LT(channel(shadow, shift), 64) << std::hex << shadow;
    if (c.held >= 0) {
      EXPECT_EQ(Frame(c.name, c.held).pixels, p.pixels) << "the held frame";
    }
  }
}

// The title picture serves both languages: the plate holds the game's name and no other words. Under
// the letters, down to the plate's border, it is the plate's own white to light grey.
TEST_F(ContentArt, TheTitleCarriesTheNameAlone) {
  int32_t title = Sprite_Find("sTitulo");
  ASSERT_GE(title, 0);
  Picture p = Frame("sTitulo", Sprite_Data(title)->frameCount - 1);
  int dark = 0;
  for (int y = 204; y < 222; y++)
    for (int x = 100; x < p.width - 100; x++) {
      uint32_t px = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
      if ((px >> 24) && ((px >> 16 & 0xFF) < 0xC0 || (px >> 8 & 0xFF) < 0xC0 || (px & 0xFF) < 0xC0)) dark++;
    }
  EXPECT_EQ(dark, 0) << "words under the name";
}

// The clouds drift over the board: the pictures are no more opaque than the level check takes them
// to be, see-through enough to show every heap, goal, player and the gate under them, and not empty.
TEST_F(ContentArt, TheCloudsAreSeeThrough) {
  for (const char* name : {"sNuvemMundo4", "sNuvemMundo4Chuva", "sNuvemMundo5", "sNuvemMundo5Chuva"}) {
    Picture p = Frame(name, 0);
    uint32_t most = 0;
    for (uint32_t px : p.pixels) most = std::max(most, px >> 24);
    EXPECT_LE(most, uint32_t(level::kCloudOpacity * 255 + 1)) << name;
    EXPECT_LE(level::kCloudOpacity, level::kSeeThroughOpacity);
    EXPECT_GT(most, 255 / 5) << name << " is all but invisible";
  }
}

TEST_F(ContentArt, TheRainsFramesAreTheirExactUniformColours) {
  const uint32_t expected[5] = {0x4C000000u, 0x4C656565u, 0x0FC0C0C2u, 0x4C656565u, 0x4C000000u};
  for (int f = 0; f < 5; f++) {
    Picture p = Frame("sChuva", f);
    ASSERT_EQ(p.pixels.size(), size_t(854 * 480));
    for (size_t i : {size_t(0), size_t(854 * 240 + 427), p.pixels.size() - 1})
      EXPECT_EQ(p.pixels[i], expected[f]) << "frame " << f << std::hex << " got " << p.pixels[i];
  }
}

// Straight-alpha `src` drawn over the opaque `dst` at (x, y).
void Over(std::vector<uint32_t>* dst, int dw, int dh, const Picture& src, int x, int y) {
  for (int sy = 0; sy < src.height; sy++)
    for (int sx = 0; sx < src.width; sx++) {
      int dx = x + sx, dy = y + sy;
      if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) continue;
      uint32_t s = src.pixels[size_t(sy) * size_t(src.width) + size_t(sx)], a = s >> 24;
      uint32_t& d = (*dst)[size_t(dy) * size_t(dw) + size_t(dx)];
      auto ch = [&](int sh) {
        return ((((s >> sh) & 255) * a + ((d >> sh) & 255) * (255 - a) + 127) / 255) << sh;
      };
      d = 0xFF000000u | ch(16) | ch(8) | ch(0);
    }
}

// A goal under a heap reads at a glance on every world's floor: next to a heap on bare floor, a fair
// part of the cell shows the covered goal in a clearly different colour.
TEST_F(ContentArt, ACoveredGoalShowsAroundItsHeapOnEveryWorldsFloor) {
  const uint32_t floors[5] = {0x7CC35A, 0xF0D59A, 0xF7B7D2, 0x9AC7E0, 0x5D3FA8};
  Picture heap = Frame("sMonte", 0);
  for (const char* goalName : {"sAberto", "sAberto2"}) {
    Picture goal = Frame(goalName, 0);
    for (uint32_t floor : floors) {
      std::vector<uint32_t> bare(52 * 52, 0xFF000000u | floor), covered = bare;
      Over(&covered, 52, 52, goal, 0, 0);
      Over(&covered, 52, 52, heap, 0, -13);
      Over(&bare, 52, 52, heap, 0, -13);
      int differ = 0;
      for (size_t i = 0; i < bare.size(); i++) {
        int d = 0;
        for (int sh : {0, 8, 16})
          d = std::max(d, std::abs(int((bare[i] >> sh) & 255) - int((covered[i] >> sh) & 255)));
        differ += d >= 96;
      }
      // a ring of about 5 px round the cell is 900 pixels; the heap leaves most of it
      EXPECT_GE(differ, 500) << goalName << " on floor " << std::hex << floor;
    }
  }
}

// Props stand on walls: each frame's picture reaches no more than a sliver (a tenth of the cell) into
// a cell outside the prop's footprint, the cells the level checks hold walls.
TEST_F(ContentArt, PropsCoverOnlyTheirFootprintButForASliver) {
  struct Case {
    const char* sprite;
    const char* object;
    int y;  // where it stands (trees above the room)
  } cases[] = {{"sMoitaInterna", "oMoitaInterna", 208},
               {"sObstaculoInterno", "oObstaculoInterno", 208},
               {"sObstaculoInterno2", "oObstaculoInterno2", 208},
               {"sObstaculoInterno1Mundo5", "oObstaculoInterno1Mundo5", 208},
               {"sObstaculoInterno2Mundo5", "oObstaculoInterno2Mundo5", 208},
               {"sCamelo", "oCamelo", 208},
               {"sCamelo2", "oCamelo2", 208},
               {"sCachorrinho", "oCachorrinho", 156},
               {"sCorujinha", "oCorujinha", 156},
               {"sAnimaAgua", "oAnimaAgua", 208},
               {"sAnimaOndinhas", "oAnimaOndinhas", 208},
               {"sArvoreAnimada1", "oArvorezinha1", -104},
               {"sArvoreAnimada2", "oArvorezinha2", -104}};
  for (const Case& c : cases) {
    int32_t index = Sprite_Find(c.sprite);
    ASSERT_GE(index, 0) << c.sprite;
    CSprite* sp = Sprite_Data(index);
    level::Prop prop{c.object, 4 * level::kCellSize, c.y, 1};
    std::vector<int> footprint = level::PropFootprint(prop);
    ASSERT_FALSE(footprint.empty()) << c.sprite;
    for (int f = 0; f < sp->frameCount; f++) {
      Picture p = Frame(c.sprite, f);
      std::map<int, int> inked;  // cell -> opaque pixels
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
          if ((p.pixels[size_t(y) * size_t(p.width) + size_t(x)] >> 24) < 128) continue;
          int rx = prop.x - sp->xorigin + x, ry = prop.y - sp->yorigin + y;
          if (ry < 0) continue;  // above the room
          ++inked[level::CellOf(rx / level::kCellSize, ry / level::kCellSize)];
        }
      for (auto [cell, count] : inked) {
        if (std::find(footprint.begin(), footprint.end(), cell) != footprint.end()) continue;
        EXPECT_LE(count, level::kCellSize * level::kCellSize / 10)
            << c.sprite << " frame " << f << " covers " << count << " pixels of the cell at column "
            << level::ColOf(cell) << ", row " << level::RowOf(cell);
      }
    }
  }
}

std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; k++) v = v << 6 | (s[i + k] & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

TEST_F(ContentArt, FontsHoldEveryCharacterOfTheGamesTexts) {
  const char* names[] = {"fSmall", "fSuperSmall", "fUltraSmall", "fInterface", "fInterfaceSmall"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(Font_Find(names[i]), i) << names[i];
  EXPECT_EQ(Font_Data(1)->GetSize(), 18);
  EXPECT_EQ(Font_Data(4)->GetSize(), 22);
  const char* texts[] = {
      "Sounds",
      "Sons",
      "Language",
      "Idioma",
      "How to play",
      "Como jogar",
      "Info",
      "Game Speed",
      "Velocidade do Jogo",
      "1 Player",
      "1 Jogador",
      "2 Players",
      "2 Jogadores",
      "2 Players (co-op)",
      "2 Jogadores (cooperativo)",
      "Player 1",
      "Jogador 1",
      "Player 2",
      "Jogador 2",
      "Do you really want to exit?",
      "Deseja realmente sair?",
      "Do you really want to restart your progress?#All save data will be lost.",
      "Voce realmente deseja reiniciar seu progresso?#Todos seus dados salvos serao perdidos.",
      "Yes",
      "Sim",
      "No",
      "Não",
      "Grass land",
      "Sand land",
      "Candy land",
      "Patch land",
      "Pixel land",
      "Level 0123456789",
      "Fase 0123456789",
      "Próximo",
      "Recomeçar",
      "Rápido",
      "página",
      "Configurações",
      "Opções",
      "Créditos",
  };
  for (int i = 0; i < 5; i++) {
    CFontKQ* font = Font_Data(i);
    ASSERT_NE(font, nullptr) << names[i];
    for (const char* text : texts)
      for (uint32_t c : CodePoints(text)) {
        bool found = false;
        for (int32_t g = 0; g < font->GetGlyphCount() && !found; g++)
          found = font->GetGlyphAt(g)->character == c;
        EXPECT_TRUE(found) << names[i] << " lacks U+" << std::hex << c << " of \"" << text << "\"";
      }
  }
}

// Drawing the pictures again gives the same game data, byte for byte.
TEST(ContentArtBuild, RenderingAgainGivesTheSameData) {
  std::string dir = std::filesystem::temp_directory_path() / ("kq_art_again_" + std::to_string(::getpid()));
  std::string src = KQ_SOURCE_ROOT;
  std::string art =
      std::string(KQ_ART_TOOL) + " " + src + "/content/sprites.json " + src + "/content/fonts.json -o " + dir;
  std::string build = std::string(KQ_BUILDER_TOOL) + " " + dir + "/art.json -o " + dir + "/again.win";
  ASSERT_EQ(std::system(art.c_str()), 0) << art;
  ASSERT_EQ(std::system(build.c_str()), 0) << build;
  std::vector<uint8_t> again = ReadAll(dir + "/again.win"), built = ReadAll(KQ_ART_DATA);
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(again == built) << "a second render differs from the built data";
}

}  // namespace
