// Damaged and truncated containers: each is refused, naming the chunk and the offset, before any
// loader reads it.
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "gamedata/chunk_check.h"
#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "tests/gamedata/gamedata_test_util.h"

namespace {

using Data = std::vector<uint8_t>;

// Shortens the data to `size` bytes and keeps the container's length word consistent.
void Truncate(Data* d, uint32_t size) {
  // The length word at offset 4 counts what follows the 8-byte header, so a size of 100 stores 92.
  // The size must be at least 8, or the subtraction wraps.
  d->resize(size);
  SetWord(d, 4, size - 8);
}
// Grows the chunk with this body by `extra` zero bytes at its end (offsets behind it move, so only
// for the last chunks or for tests that do not care).
uint32_t ObjectEntry(const Data& d, uint32_t i) { return ListEntry(d, "OBJT", i); }
// The result is an offset from the start of the data, so a field is reached by adding its place in
// the record: +0x28 holds the offset of the background list, +0x30 that of the placed instances.
uint32_t RoomRecord(const Data& d, uint32_t i) { return ListEntry(d, "ROOM", i); }

// One way to spoil a good container. The damage is done in place on a fresh copy, and the message
// needs to be just a part of the real one, so wording around it may change.
struct Case {
  const char* what;
  std::function<void(Data*)> damage;
  const char* chunk;    // expected chunk ("" for the container)
  const char* message;  // expected part of the message
};

TEST(ContainerCheck, RefusesEveryDamagedContainerWithItsChunkAndReason) {
  const Case cases[] = {
      {"no bytes", [](Data* d) { d->clear(); }, "", "too few for the container header"},
      {"not a container", [](Data* d) { std::memcpy(d->data(), "MROF", 4); }, "", "does not start with FORM"},
      {"length word one short", [](Data* d) { SetWord(d, 4, Word(*d, 4) - 1); }, "", "length word says"},
      {"cut inside a chunk header", [](Data* d) { Truncate(d, ChunkBody(*d, "AUDO") - 4); }, "",
       "chunk header runs past the end"},
      {"cut inside a chunk body",
       [](Data* d) {
         // The chunk's code and length sit in the 8 bytes before its body. Cutting 10 bytes into
         // the body leaves both readable, so the fault is charged to TXTR; the case above cuts
         // inside the header and is charged to the container.
         uint32_t txtr = ChunkBody(*d, "TXTR");
         Truncate(d, txtr + 10);
       },
       "TXTR", "runs past the end of the data"},
      {"chunk length beyond the data", [](Data* d) { SetWord(d, ChunkBody(*d, "GEN8") - 4, 0x7FFFFFF0); },
       "GEN8", "runs past the end of the data"},
      {"a chunk twice", [](Data* d) { std::memcpy(d->data() + ChunkBody(*d, "AUDO") - 8, "EXTN", 4); },
       "EXTN", "appears a second time"},
      {"text length word too long",
       [](Data* d) {
         // The header stores the offset of the text itself, and the text's length word lies 4
         // bytes before that. One more than the true length takes the closing zero in as a
         // character, so the text ends too early.
         uint32_t ref = Word(*d, ChunkBody(*d, "GEN8") + 4);
         SetWord(d, ref - 4, Word(*d, ref - 4) + 1);
       },
       "GEN8", "shorter than its length word"},
      {"text not terminated",
       [](Data* d) {
         // The byte at text offset plus length is the terminator. The length word stays correct,
         // so this reaches the terminator check and not the length check.
         uint32_t ref = Word(*d, ChunkBody(*d, "GEN8") + 4);
         (*d)[ref + Word(*d, ref - 4)] = 'x';
       },
       "GEN8", "is not terminated"},
      {"text offset outside the data", [](Data* d) { SetWord(d, ChunkBody(*d, "GEN8") + 8, 0xFFFFFFF0); },
       "GEN8", "lies outside the data"},
      {"text running past the end",
       [](Data* d) {
         // Adding so large a length to the offset in 32 bits can wrap to a small number, so the
         // check has to hold up against overflow as well as plain excess.
         uint32_t ref = Word(*d, ChunkBody(*d, "GEN8") + 4);
         SetWord(d, ref - 4, 0xFFFFFF00);
       },
       "GEN8", "runs past the end of the data"},
      {"room count beyond the header",
       [](Data* d) { SetWord(d, ChunkBody(*d, "GEN8") + 4 * 32, 0x40000000); }, "GEN8",
       "the general header with its room order needs"},
      {"room order names a missing room", [](Data* d) { SetWord(d, ChunkBody(*d, "GEN8") + 4 * 33, 7); },
       "GEN8", "the room order names room 7"},
      {"option constants beyond the chunk", [](Data* d) { SetWord(d, ChunkBody(*d, "OPTN") + 60, 1000); },
       "OPTN", "the option constants need"},
      {"option constant name of offset 0", [](Data* d) { SetWord(d, ChunkBody(*d, "OPTN") + 64, 0); }, "OPTN",
       "constant name: text offset is 0"},
      {"language count beyond the chunk", [](Data* d) { SetWord(d, ChunkBody(*d, "LANG") + 4, 0x20000000); },
       "LANG", "536870912 languages of 2 entries do not fit the chunk"},
      {"language counts whose table size wraps to 0",
       [](Data* d) {
         // In 32 bits these counts act like -2 and -1, so a table size worked out from them can
         // come out small and seem to fit. The case before it uses a count that is merely too
         // large.
         SetWord(d, ChunkBody(*d, "LANG") + 4, 0xFFFFFFFE);
         SetWord(d, ChunkBody(*d, "LANG") + 8, 0xFFFFFFFF);
       },
       "LANG", "do not fit the chunk"},
      {"script entry outside the chunk", [](Data* d) { SetWord(d, ChunkBody(*d, "SCPT") + 4, 12); }, "SCPT",
       "script entry: 8 bytes at offset 12 lie outside the chunk body"},
      {"script list count beyond the chunk", [](Data* d) { SetWord(d, ChunkBody(*d, "SCPT"), 0x3FFFFFFF); },
       "SCPT", "script list"},
      {"script code beyond the compiled table", [](Data* d) { SetWord(d, ListEntry(*d, "SCPT", 0) + 4, 10); },
       "SCPT", "code entry index 10 is not below the code entry count 10"},
      {"global init code negative", [](Data* d) { SetWord(d, ChunkBody(*d, "GLOB") + 4, 0xFFFFFFFF); },
       "GLOB", "code entry index -1 is negative"},
      {"moment count beyond the chunk", [](Data* d) { SetWord(d, ListEntry(*d, "TMLN", 0) + 4, 0x10000000); },
       "TMLN", "time line moments"},
      {"negative action count",
       [](Data* d) {
         // In a time line entry the moment count is at +4 and the first moment's offset at +12.
         // That offset leads to the action count, which is read as signed, so 0xFFFFFFFF is -1.
         uint32_t moment = Word(*d, ListEntry(*d, "TMLN", 0) + 12);
         SetWord(d, moment, 0xFFFFFFFF);
       },
       "TMLN", "action count -1 is negative"},
      {"object parent missing", [](Data* d) { SetWord(d, ObjectEntry(*d, 1) + 24, 2); }, "OBJT",
       "names parent 2, which does not exist"},
      {"object parent cycle", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 24, 3); }, "OBJT",
       "is its own ancestor"},
      {"object its own parent", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 24, 0); }, "OBJT",
       "is its own ancestor"},
      {"16 event kinds", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 80, 16); }, "OBJT", "16 event kinds"},
      {"negative shape point count", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 64, 0x80000000); }, "OBJT",
       "point count -2147483648 is negative"},
      {"shape points beyond the chunk", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 64, 0x10000000); },
       "OBJT", "object shape points"},
      {"event list offset 0", [](Data* d) { SetWord(d, ObjectEntry(*d, 0) + 84, 0); }, "OBJT",
       "event list: offset is 0"},
      {"event count beyond the chunk",
       [](Data* d) { SetWord(d, Word(*d, ObjectEntry(*d, 0) + 84), 0x40000000); }, "OBJT", "event list"},
      {"negative sub-kind",
       [](Data* d) {
         // Two steps lead to the event: +84 holds the offset of the list for kind 0, whose first
         // word is the event count and whose second is the offset of the first event. That event
         // begins with its sub-kind.
         uint32_t list = Word(*d, ObjectEntry(*d, 0) + 84);  // kind 0: create
         SetWord(d, Word(*d, list + 4), 0xFFFFFFFF);
       },
       "OBJT", "sub-kind -1, outside 0 to 255"},
      {"collision with a missing object",
       [](Data* d) {
         // In this object the number of event kinds is at +96, not at +80 as in object 0. The list
         // offsets start 4 bytes later, and kind 4 is 4 * 4 = 16 bytes further on, at +116. For
         // collisions the sub-kind is an object index, so with indices 0 to 3 the value 4 is the
         // first one refused.
         uint32_t list = Word(*d, ObjectEntry(*d, 3) + 96 + 4 + 16);  // oTop, kind 4
         SetWord(d, Word(*d, list + 4), 4);
       },
       "OBJT", "sub-kind 4, outside 0 to 3"},
      {"action record outside the chunk",
       [](Data* d) {
         // The event record holds the sub-kind at +0 and the offset of its first action at +8,
         // which is moved far outside the chunk here.
         uint32_t list = Word(*d, ObjectEntry(*d, 0) + 84);
         SetWord(d, Word(*d, list + 4) + 8, 0xFFFFFF00);
       },
       "OBJT", "action record"},
      {"room name missing", [](Data* d) { SetWord(d, RoomRecord(*d, 0), 0); }, "ROOM",
       "room name: text offset is 0"},
      {"room creation code beyond the table", [](Data* d) { SetWord(d, RoomRecord(*d, 0) + 0x20, 99); },
       "ROOM", "room creation code: code entry index 99"},
      {"nine backgrounds", [](Data* d) { SetWord(d, Word(*d, RoomRecord(*d, 0) + 0x28), 9); }, "ROOM",
       "background list has 9 entries"},
      {"view record outside the chunk",
       [](Data* d) { SetWord(d, Word(*d, RoomRecord(*d, 0) + 0x2C) + 4, 0xFFFFFFF0); }, "ROOM", "view list"},
      {"placed instances shared by two rooms",
       [](Data* d) { SetWord(d, RoomRecord(*d, 1) + 0x30, Word(*d, RoomRecord(*d, 0) + 0x30)); }, "ROOM",
       "is listed twice"},
      {"placed instance of a missing object",
       [](Data* d) { SetWord(d, Word(*d, Word(*d, RoomRecord(*d, 0) + 0x30) + 4) + 8, 2); }, "ROOM",
       "names object 2, which does not exist"},
      {"placed instance code beyond the table",
       [](Data* d) { SetWord(d, Word(*d, Word(*d, RoomRecord(*d, 0) + 0x30) + 4) + 0x24, 10); }, "ROOM",
       "instance pre-creation code"},
      {"tile list count beyond the chunk",
       [](Data* d) { SetWord(d, Word(*d, RoomRecord(*d, 0) + 0x34), 0x7FFFFFFF); }, "ROOM", "tile list"},
      {"layer list outside the chunk", [](Data* d) { SetWord(d, RoomRecord(*d, 1) + 0x58, 16); }, "ROOM",
       "layer list"},
      {"room record past the chunk's end",
       [](Data* d) {
         // The call fills in length, so room + length is the chunk's end. The first room's offset,
         // at +4 behind the list count, is set 40 bytes before that end: the start lies inside the
         // chunk, but the 88-byte record does not fit.
         uint32_t length, room = ChunkBody(*d, "ROOM", &length);
         SetWord(d, room + 4, room + length - 40);
       },
       "ROOM", "room record: 88 bytes"},
      {"texture page entry outside the chunk", [](Data* d) { SetWord(d, ChunkBody(*d, "TPAG") + 8, 8); },
       "TPAG", "texture page entry"},
      {"texture image outside the chunk", [](Data* d) { SetWord(d, ListEntry(*d, "TXTR", 0) + 4, 8); },
       "TXTR", "texture image"},
      {"text list entry outside the chunk",
       [](Data* d) { SetWord(d, ChunkBody(*d, "STRG") + 4, 0xFFFFFFFC); }, "STRG", "text entry"},
      {"byte code",
       [](Data* d) {
         // The real VARI must give up its code first. Otherwise two chunks would carry that code,
         // the lookup of a chunk by name would be ambiguous, and the container would fail as one
         // with a repeated chunk.
         std::memcpy(d->data() + ChunkBody(*d, "VARI") - 8, "HELP", 4);
         std::memcpy(d->data() + ChunkBody(*d, "EXTN") - 8, "VARI", 4);
       },
       "VARI", "three counts, then 20-byte variable records"},
  };
  for (const Case& c : cases) {
    // The container is built anew for each case, so one damage cannot hide or cause another.
    Data data = BuildTestGame();
    c.damage(&data);
    GameDataError fault;
    // Zeroed so that the texts compared below are empty, not garbage, if a damaged container is
    // accepted by mistake.
    std::memset(&fault, 0, sizeof fault);
    // The 10 is the code entry count: indices 0 to 9 are valid, which is why several cases use
    // exactly 10.
    EXPECT_FALSE(GameData_Check(data.data(), uint32_t(data.size()), 10, &fault)) << c.what;
    EXPECT_STREQ(fault.chunk, c.chunk) << c.what;
    EXPECT_NE(std::strstr(fault.message, c.message), nullptr) << c.what << ": " << fault.message;
  }
}

// Tries each length from 0 up to one byte short of the whole, so it also covers cuts that the
// table of named cases does not list.
TEST(ContainerCheck, EveryTruncationOfAGoodContainerIsRefused) {
  Data good = BuildTestGame();
  // Cut right behind the texts, or behind a later chunk, the container is whole (only textures or
  // sounds are missing); every other cut loses something that is referred to.
  uint32_t strgLength, strg = ChunkBody(good, "STRG", &strgLength);
  uint32_t txtrLength, txtr = ChunkBody(good, "TXTR", &txtrLength);
  // Sizes that pass once the length word agrees. The 8 is the bare header with no chunks, and the
  // other two are the offsets just behind the STRG and TXTR bodies.
  const std::set<uint32_t> whole = {8, strg + strgLength, txtr + txtrLength};
  for (uint32_t size = 0; size < good.size(); size++) {
    Data cut(good.begin(), good.begin() + size);
    GameDataError fault;
    // With the length word left alone, and with it made to agree with the shorter data.
    EXPECT_FALSE(GameData_Check(cut.data(), size, 10, &fault)) << size;
    // Below 8 bytes there is no complete length word to rewrite, and size - 8 would wrap. Above,
    // the result must match the set in both directions: whole cuts pass and the rest fail.
    if (size >= 8) {
      SetWord(&cut, 4, size - 8);
      bool ok = GameData_Check(cut.data(), size, 10, &fault);
      EXPECT_EQ(ok, whole.count(size) == 1) << size;
    }
  }
}

// The counterpart of the damage table: oddities the check must let through, because refusing them
// would turn away containers that can be loaded.
TEST(ContainerCheck, AcceptsWhatTheLoaderHandles) {
  struct Accepted {
    const char* what;
    std::function<void(Data*)> change;
  } cases[] = {
      {"room lists of offset 0 are empty lists",
       [](Data* d) {
         // The four fields are the offsets of the background, view, instance and tile lists. An
         // offset of 0 is allowed for them, unlike for an event list or a room name.
         for (uint32_t field : {0x28u, 0x2Cu, 0x30u, 0x34u}) SetWord(d, RoomRecord(*d, 0) + field, 0);
       }},
      {"an unknown chunk code is left to the dispatcher",
       [](Data* d) { std::memcpy(d->data() + ChunkBody(*d, "EXTN") - 8, "ZZZZ", 4); }},
      {"a texture page naming no texture only warns",
       [](Data* d) { Le_WriteU16(d->data() + ListEntry(*d, "TPAG", 0) + 20, 0xFFFF); }},
      {"a place of the texture page list holding 0 names no record",
       [](Data* d) { SetWord(d, ChunkBody(*d, "TPAG") + 4, 0); }},
      {"a code index when no compiled table is known",
       [](Data* d) { SetWord(d, ListEntry(*d, "SCPT", 0) + 4, 500); }},
  };
  for (const Accepted& c : cases) {
    Data data = BuildTestGame();
    c.change(&data);
    GameDataError fault;
    // A count of -1 says that no compiled table is known, so index 500 passes. The case is picked
    // by the words in its label: rewording the label would give it the count 10, and 500 would be
    // refused.
    int32_t count = std::strstr(c.what, "no compiled table") ? -1 : 10;
    EXPECT_TRUE(GameData_Check(data.data(), uint32_t(data.size()), count, &fault))
        << c.what << ": " << fault.message;
  }
  // A header alone, with a length word of 0 and no chunks, is a valid container.
  Data bare = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
  GameDataError fault;
  EXPECT_TRUE(GameData_Check(bare.data(), 8, 10, &fault));
}

TEST(ContainerCheck, MessageNamesChunkAndOffset) {
  GameDataError e = {"ROOM", 1234, "tile list: offset is 0"};
  char text[300];
  GameDataError_Format(&e, text, sizeof text);
  EXPECT_STREQ(text, "bad game data: chunk ROOM at offset 1234 (0x4d2): tile list: offset is 0");
  // An empty chunk code stands for the container itself, so the formatted text leaves out the word
  // chunk and the code. The offset is shown in decimal and in hex.
  GameDataError f = {"", 4, "x"};
  GameDataError_Format(&f, text, sizeof text);
  EXPECT_STREQ(text, "bad game data at offset 4 (0x4): x");
}

TEST(ContainerCheck, ABadFileStopsTheLoadWithItsMessage) {
  Data data = BuildTestGame();
  // The same damage as the nine backgrounds case, this time followed through a real file and the
  // loader up to the message the user gets.
  SetWord(&data, Word(data, RoomRecord(data, 0) + 0x28), 9);
  std::string path = ::testing::TempDir() + "bad_game.win";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  // Closing the file flushes the buffered bytes, so the loader reads the complete container.
  std::fclose(f);
  GameDataRequest request;
  request.gameName = path;
  std::string error;
  // The capture starts before both loads, because the log line checked at the end is written
  // during the second.
  CapturedLog log;
  EXPECT_FALSE(RunnerLoadGame(request, &error));
  EXPECT_NE(error.find("bad game data: chunk ROOM at offset"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  request.gameName = path + ".missing";
  EXPECT_FALSE(RunnerLoadGame(request, &error));
  // The string still holds the first failure when the second load starts. Comparing the whole text
  // shows that it is replaced and not added to.
  EXPECT_EQ(error, "Unable to find game!!: " + path + ".missing");
  EXPECT_NE(log.error.find("FAILED to load File " + path + ".missing\n"), std::string::npos);
  GameData_Free();
}

}  // namespace
