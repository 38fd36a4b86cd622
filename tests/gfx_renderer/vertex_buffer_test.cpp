// Vertex formats and vertex buffers through their built-ins, on the software device.
#include "gfx/vertex_buffer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/vertex_format.h"
#include "world/event_dispatch.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "tests/support/address_limit.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"

#include "renderer_fixture.h"

using namespace d3d9;

namespace {

// Calls the format and buffer built-ins by name and checks the ids, layouts, stored bytes,
// messages and error weights they leave behind. Both error channels end in Capture, which appends
// to two parallel lists; a test clears them before a step and afterwards reads the last message or
// compares the whole list. Vertex buffers made on the way are noted in the fixture so that its
// teardown can delete them before the formats go. Tests that care how a submit is cut up or
// textured put RecordAlloc in the batcher's place, while the others let the draw reach the
// software device.
std::vector<std::string> g_errors;
std::vector<bool> g_fatal;  // the weight of each error, in step with g_errors
// Serves as both the event error reporter and the runtime report handler, so errors of either
// origin land in one list in the order they were raised. The text is stored as a string of its
// own, so the caller's memory need not outlive the call.
void Capture(const char* text, bool fatal) {
  g_errors.push_back(text);
  g_fatal.push_back(fatal);
}
// Installed as the end handler. Because it simply returns, a fatal error comes back to the test,
// which can then check what state the buffer was left in and which messages follow the fatal one.
void NoEnd() {}

// What one call of the allocation hook asked for. The texture is kept apart in g_reservedTexture,
// which holds just the latest.
struct Reservation {
  int kind;
  uint32_t format;
  int n;
};
std::vector<Reservation> g_reserved;
// Backing store for what a submit writes while the hook is set. The next reservation refills it,
// so a pointer handed out earlier must not be used after that.
std::vector<uint8_t> g_scratch;
CD3DTexture* g_reservedTexture = nullptr;  // the texture of the last reservation
// Stands in for the batcher's allocation: it notes the request and returns zeroed memory that is
// never drawn. It gives 64 bytes a vertex whatever the format, which leaves room for the widest
// one submitted here at 36 bytes; a piece of 65536 vertices gets 4 MiB.
uint8_t* RecordAlloc(int kind, CD3DTexture* texture, uint32_t format, int n) {
  g_reservedTexture = texture;
  g_reserved.push_back({kind, format, n});
  g_scratch.assign(size_t(n) * 64, 0);
  return g_scratch.data();
}

class VertexTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // SetUp runs before every test, but the built-ins are registered just once per process, hence
    // the static flag.
    static bool registered = false;
    if (!registered) {
      RegisterVertexFormatFunctions();
      RegisterVertexBufferFunctions();
      RegisterBufferFunctions();
      registered = true;
    }
    Event_SetErrorReporter(Capture);
    RuntimeError_SetReportHandler(Capture);
    RuntimeError_SetEndHandler(NoEnd);
    g_errors.clear();
    g_fatal.clear();
    g_reserved.clear();
  }
  // Undoes what single tests may have changed, also after an ASSERT left the test early. Buffers
  // are deleted before the formats they refer to, and the base fixture, which SetUp started first,
  // is taken down last.
  void TearDown() override {
    // Mind the sense of the argument: true selects the checking writers and false the ones that
    // append without checks, which is what the tests call release mode.
    VertexBuffer_SetReleaseMode(true);
    VertexBuffer_SetAllocHook(nullptr);
    for (int32_t b : made) VertexBuffer_Delete(b);
    VertexFormat_FreeAll();  // as the runner's shut-down does, so each test's formats and their declarations
                             // go
    Event_SetErrorReporter(nullptr);
    RuntimeError_SetReportHandler(nullptr);
    RuntimeError_SetEndHandler(nullptr);
    RendererTest::TearDown();
  }
  // Begins a format, adds the named elements and ends it.
  uint32_t Format(std::initializer_list<const char*> adds) {
    // The builder is one global state and not an object, so begin, adds and end must not be
    // interleaved with another format. The id comes back as a real, which holds a 32-bit integer
    // exactly.
    Call("vertex_format_begin", {});
    for (const char* a : adds) Call(a, {});
    return uint32_t(Num("vertex_format_end", {}));
  }
  int32_t NewBuffer(uint32_t size) {
    int32_t b = int32_t(Num("vertex_create_buffer_ext", {double(size)}));
    // Noted at once, so the buffer is deleted even if the test stops at a failed ASSERT. Buffers
    // made by other routes have to be added to the list by hand.
    made.push_back(b);
    return b;
  }
  // The newest message since the last clear, which need not come from the latest call. To prove
  // that a call raised nothing, or raised the same text again, clear g_errors first.
  std::string LastError() const { return g_errors.empty() ? "" : g_errors.back(); }
  std::vector<int32_t> made;
};

TEST_F(VertexTest, FormatsGetRisingIdsLayoutsAndDeclarations) {
  uint32_t a =
      Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
  // Ids are a 24-bit counter under a fixed top byte of 1, so the first possible one is 0x1000000
  // and no small number can be taken for a format.
  EXPECT_EQ(a & 0xFF000000u, 0x1000000u);
  CVertexFormat* f = VertexFormat_Find(a);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->elementCount, 3);
  // Offsets are running sums of the element sizes: three floats take 12 bytes, the packed colour 4
  // and two floats 8. That gives 0, 12 and 16, and a stride of 24.
  EXPECT_EQ(f->elements[0].offset, 0u);
  EXPECT_EQ(f->elements[1].offset, 12u);
  EXPECT_EQ(f->elements[2].offset, 16u);
  EXPECT_EQ(f->stride, 24);
  EXPECT_EQ(f->mask, 7u);
  EXPECT_NE(f->native, nullptr);
  auto d = VertexFormat_Declaration(*f);
  // Three elements plus the end marker Direct3D 9 expects, an entry with stream 0xFF and the
  // unused type.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].Type, D3DDECLTYPE_FLOAT3);
  EXPECT_EQ(d[0].Usage, D3DDECLUSAGE_POSITION);
  EXPECT_EQ(d[1].Type, D3DDECLTYPE_D3DCOLOR);
  EXPECT_EQ(d[1].Usage, D3DDECLUSAGE_COLOR);
  EXPECT_EQ(d[2].Type, D3DDECLTYPE_FLOAT2);
  EXPECT_EQ(d[2].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(d[3].Stream, 0xFF);
  EXPECT_EQ(d[3].Type, D3DDECLTYPE_UNUSED);
  EXPECT_EQ(GR_FormatStride(a), 24u);

  // Deleting does not give the id back; two texture coordinates get usage indices 0 and 1.
  Call("vertex_format_delete", {double(a)});
  EXPECT_EQ(VertexFormat_Find(a), nullptr);
  uint32_t b = Format({"vertex_format_add_texcoord", "vertex_format_add_textcoord"});
  // The id of a is free again by now, yet the counter moves on, so a stale id held by a game does
  // not suddenly name another format.
  EXPECT_EQ(b, a + 1);
  auto d2 = VertexFormat_Declaration(*VertexFormat_Find(b));
  EXPECT_EQ(d2[0].UsageIndex, 0);
  EXPECT_EQ(d2[1].UsageIndex, 1);
  // The first pair of floats takes 8 bytes, so the second starts there. The usage index is what
  // tells the two apart, since type and usage are the same.
  EXPECT_EQ(d2[1].Offset, 8);
  // An empty format ends with stride 0; deleting an unknown id does nothing.
  uint32_t e = Format({});
  EXPECT_EQ(VertexFormat_Find(e)->stride, 0);
  // A declaration the device does not make (here: no device) is logged; the format keeps its layout.
  {
    // This failure goes to the console and not to the error handlers, which is why it needs its
    // own capture and why g_errors is still expected to be empty below.
    CaptureRelease console;
    IDirect3DDevice9* device = g_D3D.device;
    g_D3D.device = nullptr;
    uint32_t n = Format({"vertex_format_add_position"});
    // Put back before the checks, because an ASSERT that fails leaves the function and would
    // otherwise take the null device into teardown.
    g_D3D.device = device;
    EXPECT_EQ(console.Text(), "Could not create native vertex format\n");
    ASSERT_NE(VertexFormat_Find(n), nullptr);
    EXPECT_EQ(VertexFormat_Find(n)->native, nullptr);
    EXPECT_EQ(VertexFormat_Find(n)->stride, 8);
  }
  Call("vertex_format_delete", {12345});
  EXPECT_TRUE(g_errors.empty()) << LastError();

  // After 16,777,216 formats the counter comes round to ids in use: those are passed over, and the
  // format that holds one keeps it with its layout.
  uint32_t kept = Format({"vertex_format_add_colour"});
  EXPECT_EQ(VertexFormat_Find(kept)->stride, 4);  // now in the lookup cache
  VertexFormat_SetCounter(kept);                  // kept | 0x1000000 is kept again
  uint32_t next = Format({"vertex_format_add_position"});
  // The counter offers kept first, finds it in use and goes one further.
  EXPECT_EQ(next, kept + 1);
  // Looks the old id up again after the new format was made: 4 bytes is still the colour layout,
  // where 8 would mean that the position format had replaced it or that the cache was stale.
  EXPECT_EQ(VertexFormat_Find(kept)->stride, 4);
  EXPECT_EQ(VertexFormat_Find(next)->stride, 8);
  // Subtracting 0x1000000 strips the top byte. With next at 0x1000005 the counter is set to 6, and
  // the following format would be 0x1000006.
  VertexFormat_SetCounter(next - 0x1000000u + 1);  // where the counter would stand
}

TEST_F(VertexTest, FormatBuilderRefusesWhatItCannotAdd) {
  Call("vertex_format_begin", {});
  for (int i = 0; i < 32; ++i) Call("vertex_format_add_position", {});
  EXPECT_TRUE(g_errors.empty());
  // The 33rd element is refused, but the format under construction stays open with its 32.
  Call("vertex_format_add_position", {});
  EXPECT_EQ(LastError(), "vertex_format_add_position(): Too many elements");
  Call("vertex_format_begin", {});
  // A second begin is refused and must not reset the open format, which the count of 32 below
  // confirms.
  EXPECT_EQ(LastError(), "vertex_format_begin(): Can't start a new format, still creating another one.");
  uint32_t big = uint32_t(Num("vertex_format_end", {}));
  EXPECT_EQ(VertexFormat_Find(big)->elementCount, 32);

  struct Case {
    std::initializer_list<double> custom;
    const char* message;
  };
  Call("vertex_format_begin", {});
  // Custom elements are given as type, then usage. The cases cover a type that is too high and a
  // usage on either side of the accepted range.
  for (const Case& c : {Case{{7, 1}, "vertex_format_add_custom(): illegal types"},
                        Case{{1, 0}, "vertex_format_add_custom(): illegal usage"},
                        Case{{1, 15}, "vertex_format_add_custom(): illegal usage"}}) {
    Call("vertex_format_add_custom", c.custom);
    EXPECT_EQ(LastError(), c.message);
  }
  uint32_t empty = uint32_t(Num("vertex_format_end", {}));
  EXPECT_EQ(VertexFormat_Find(empty)->elementCount, 0);  // failed adds use up nothing

  struct Bare {
    const char* name;
    std::initializer_list<double> args;
    const char* message;
  };
  // The format above has just been ended, so nothing is open here. The adder spelled "color" is
  // expected to report itself as "colour".
  for (const Bare& c :
       {Bare{"vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        Bare{"vertex_format_add_color", {}, "vertex_format_add_colour(): haven't started a new format."},
        Bare{"vertex_format_add_custom",
             {1, 1},
             "vertex_format_add_custom(): haven't started a new format."}}) {
    Call(c.name, c.args);
    EXPECT_EQ(LastError(), c.message) << c.name;
  }

  // Each fixed-kind adder names itself (the two spellings by the one name), before and past the 32nd
  // element; none of these ends the game.
  const struct {
    // The name the built-in is called by, beside the one its messages carry in own.
    const char* name;
    const char* own;
  } adders[] = {{"vertex_format_add_position", "vertex_format_add_position"},
                {"vertex_format_add_position_3d", "vertex_format_add_position_3d"},
                {"vertex_format_add_normal", "vertex_format_add_normal"},
                {"vertex_format_add_colour", "vertex_format_add_colour"},
                {"vertex_format_add_color", "vertex_format_add_colour"},
                {"vertex_format_add_textcoord", "vertex_format_add_textcoord"},
                {"vertex_format_add_texcoord", "vertex_format_add_textcoord"}};
  for (const auto& a : adders) {
    g_errors.clear();
    g_fatal.clear();
    // Called with no format open, this yields the first expected error. Of the 33 adds after
    // begin, 32 succeed and the last yields the second, so the list holds exactly two messages.
    Call(a.name, {});
    Call("vertex_format_begin", {});
    for (int i = 0; i < 33; ++i) Call(a.name, {});
    // Closes the format so that the next adder in the table starts with none open; otherwise its
    // first call would succeed and its begin would be refused.
    Num("vertex_format_end", {});
    EXPECT_EQ(g_errors, (std::vector<std::string>{std::string(a.own) + "(): haven't started a new format.",
                                                  std::string(a.own) + "(): Too many elements"}))
        << a.name;
    EXPECT_EQ(g_fatal, (std::vector<bool>{false, false})) << a.name;
  }
  g_errors.clear();
  // A begin with a surplus argument must not open a format either, and the refused add that
  // follows shows that it did not.
  EXPECT_EQ(Num("vertex_format_begin", {1}), -1);
  EXPECT_EQ(LastError(), "vertex_format_begin(): Illegal argument count");
  Call("vertex_format_add_position", {});
  EXPECT_EQ(LastError(), "vertex_format_add_position(): haven't started a new format.");
}

TEST_F(VertexTest, ValidatingWritersPlaceElementsByFormatInAnyOrder) {
  uint32_t f =
      Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
  int32_t b = NewBuffer(100);
  // The 100 bytes asked for are raised to 256. The growth worked out further down starts from that
  // figure.
  EXPECT_EQ(Num("vertex_get_buffer_size", {double(b)}), 256);
  Call("vertex_begin", {double(b), double(f)});
  Call("vertex_texcoord", {double(b), 0.25, 0.5});
  Call("vertex_position_3d", {double(b), 1, 2, 3});
  // Two of three elements are in place. A vertex counts only once every element of its format is
  // written, whichever comes last.
  EXPECT_EQ(Num("vertex_get_number", {double(b)}), 0);
  Call("vertex_argb", {double(b), double(0x80112233u)});
  EXPECT_EQ(Num("vertex_get_number", {double(b)}), 1);
  // Points straight into the buffer's block, so it is read out before more is written: growing the
  // block may move it.
  const uint8_t* v = VertexBuffer_Get(b)->data;
  float xyz[3], uv[2];
  uint32_t c;
  // Copied out rather than read through a cast pointer, since the block is plain bytes with no
  // promise about types. The offsets 0, 12 and 16 are the format's, though the texture coordinate
  // was written first.
  std::memcpy(xyz, v, 12);
  std::memcpy(&c, v + 12, 4);
  std::memcpy(uv, v + 16, 8);
  EXPECT_EQ(xyz[2], 3.0f);
  EXPECT_EQ(c, 0x80112233u);
  EXPECT_EQ(uv[1], 0.5f);

  // Opens the second vertex with its texture coordinate. The repeat, the normal and the early end
  // that follow are each refused while this vertex is still incomplete.
  Call("vertex_texcoord", {double(b), 0, 0});
  Call("vertex_texcoord", {double(b), 0, 0});
  EXPECT_EQ(LastError(), "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
  Call("vertex_normal", {double(b), 0, 0, 1});
  EXPECT_EQ(LastError(), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  Call("vertex_end", {double(b)});
  EXPECT_EQ(LastError(), "Must finish writing vertex before end.");
  // Matches by type alone and so fills the position, the one element of three floats still
  // unwritten. The colour then completes the vertex, which proves the refused calls did not spoil
  // it.
  Call("vertex_float3", {double(b), 4, 5, 6});  // any usage of type 3
  Call("vertex_colour", {double(b), 0x0000FF, 1});
  EXPECT_EQ(Num("vertex_get_number", {double(b)}), 2);
  // Vertices 3 to 11: the eleventh starts at 240 and grows the block by half plus a stride.
  for (int i = 2; i < 11; ++i) {
    Call("vertex_position_3d", {double(b), 0, 0, 0});
    Call("vertex_colour", {double(b), 0, 1});
    Call("vertex_float2", {double(b), 0, 0});
  }
  // Ten vertices of 24 bytes fill 240 of 256, and the eleventh would end at 264. The block
  // therefore grows to 256 + 128 + 24 = 408.
  EXPECT_EQ(Num("vertex_get_buffer_size", {double(b)}), 408);
  g_errors.clear();
  Call("vertex_end", {double(b)});
  EXPECT_TRUE(g_errors.empty()) << LastError();
  // Ending closes the buffer for writing, so a further element needs a new vertex_begin.
  Call("vertex_position_3d", {double(b), 0, 0, 0});
  EXPECT_EQ(LastError(), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  Call("vertex_position_3d", {999, 0, 0, 0});
  EXPECT_EQ(LastError(), "VERTEX BUILDER: Illegal vertex buffer specified.");
}

TEST_F(VertexTest, ReleaseModeWritersAppendInArrivalOrderAndStayInsideTheBlock) {
  uint32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  int32_t b = NewBuffer(0);
  // Switches to the writers that skip the checks. The mode is global, and teardown sets it back
  // even if this test fails.
  VertexBuffer_SetReleaseMode(false);
  Call("vertex_begin", {double(b), double(f)});
  // Format order is position then colour; release mode stores whatever comes, where it comes.
  for (int i = 0; i < 100; ++i) {
    // Colour goes first, against the format's order. Each round adds 4 + 8 = 12 bytes, the same as
    // one vertex in proper order.
    Call("vertex_argb", {double(b), 7});
    Call("vertex_position", {double(b), 1, 2});
  }
  Call("vertex_argb", {double(b), 7});
  Call("vertex_end", {double(b)});  // a half vertex goes unnoticed in release mode
  EXPECT_TRUE(g_errors.empty()) << LastError();
  CVertexBuffer* vb = VertexBuffer_Get(b);
  EXPECT_EQ(vb->vertexCount, 100);
  // A hundred rounds of 12 bytes and the lone colour of 4 make 1204. The count stays at 100, as
  // the trailing colour completes no vertex.
  EXPECT_EQ(vb->writeOffset, 100u * 12 + 4);
  EXPECT_GE(vb->capacity, vb->writeOffset);
  uint32_t first;
  std::memcpy(&first, vb->data, 4);
  // In format order these bytes would hold the position's x, the float 1; finding the integer 7
  // shows that arrival order was kept.
  EXPECT_EQ(first, 7u);
  // Unknown or closed buffers are ignored rather than written through.
  Call("vertex_position", {12345, 1, 2});
  // The buffer was ended above, so this write must leave the offset at 1204.
  Call("vertex_position", {double(b), 1, 2});
  EXPECT_EQ(vb->writeOffset, 100u * 12 + 4);
  // The same call on an unknown buffer, silent a moment ago, is now reported. Only the mode
  // differs.
  VertexBuffer_SetReleaseMode(true);
  Call("vertex_position", {12345, 1, 2});
  EXPECT_EQ(LastError(), "VERTEX BUILDER: Illegal vertex buffer specified.");
}

// A vertex buffer's bytes come from the runner's allocator: when memory runs out the run ends through
// its out-of-memory handler (exit code 255, after its message), not by aborting.
using VertexDeathTest = VertexTest;
TEST_F(VertexDeathTest, RunningOutOfMemoryEndsInTheOutOfMemoryHandler) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
  // The statement runs in a child process, so the 64 MiB limit and the exit do not touch the test
  // program itself. A request for 1.5 billion bytes cannot be met under that limit.
  EXPECT_EXIT(
      {
        LimitAddressSpace(64u << 20);
        Call("vertex_create_buffer_ext", {1.5e9});
      },
      testing::ExitedWithCode(255), "");
#endif
}

TEST_F(VertexTest, SubmitSplitsLargeListsIntoWholePrimitives) {
  uint32_t f = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                       "vertex_format_add_colour", "vertex_format_add_texcoord"});
  // 12 for the position, 12 for the normal, 4 for the colour and 8 for the texture coordinate. The
  // byte counts below rely on this figure.
  ASSERT_EQ(VertexFormat_Find(f)->stride, 36);
  VertexBuffer_SetAllocHook(RecordAlloc);
  // A vertex count, a primitive kind and the sizes of the pieces expected to be reserved, in
  // order.
  struct Case {
    int vertices, kind;
    std::vector<int> pieces;
  };
  // A piece holds at most 65536 vertices. Kind 4 is cut at a multiple of three, so its first piece
  // is 65535 (21845 × 3) and 70000 leaves 4465; kind 1 can use the full 65536 and leaves 4464.
  // Kind 5 is not split: 300 vertices go out whole, while 70000 reserve nothing and raise no
  // error.
  for (const Case& c : {Case{70000, 4, {65535, 4465}}, Case{65536, 4, {65535, 1}},
                        Case{70000, 1, {65536, 4464}}, Case{70000, 5, {}}, Case{300, 5, {300}}}) {
    std::vector<uint8_t> bytes(size_t(c.vertices) * 36, 0);
    int32_t b = VertexBuffer_CreateFromBytes(bytes.data(), uint32_t(bytes.size()), f, 256);
    // Made directly and not through NewBuffer, so it has to be noted here for teardown to find it.
    // Such a buffer can be submitted without begin and end.
    made.push_back(b);
    g_reserved.clear();
    Call("vertex_submit", {double(b), double(c.kind), -1});
    std::vector<int> got;
    for (const Reservation& r : g_reserved) {
      got.push_back(r.n);
      EXPECT_EQ(r.format, f);
    }
    EXPECT_EQ(got, c.pieces) << c.vertices << " vertices of kind " << c.kind;
  }
  EXPECT_TRUE(g_errors.empty()) << LastError();
}

// The texture of a submit is a texture id in use or a texture-page entry's handle, which stands for
// its page's texture; -1 and any other number draw untextured.
TEST_F(VertexTest, SubmitTakesTextureIdsAndPageEntryHandles) {
  // Starts from an empty table, so no texture of an earlier test can answer to one of the numbers
  // tried below.
  Texture_ResetTable();
  Texture_SetD3DDevice(g_D3D.device);
  std::vector<uint8_t> px(64 * 64 * 4, 0xFF);
  const int32_t id = Texture_CreateFromRGBA(64, 64, px.data(), uint32_t(px.size()));
  ASSERT_GE(id, 0);
  CD3DTexture* page = Texture_Get(id);
  ASSERT_NE(page, nullptr);
  // Static so that its address, from which the handle is taken, stays valid for as long as the
  // handle is known. The texture field is filled in afterwards because the id exists only at run
  // time.
  static TPageEntry entry{8, 8, 16, 16, 0, 0, 16, 16, 16, 16, 0};
  entry.texture = int16_t(id);
  const int32_t handle = TPage_Handle(&entry);

  uint32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  int32_t b = NewBuffer(256);
  Call("vertex_begin", {double(b), double(f)});
  for (int i = 0; i < 3; ++i) {
    Call("vertex_position", {double(b), 10.0 * i, 5});
    Call("vertex_colour", {double(b), 0xFFFFFF, 1});
  }
  Call("vertex_end", {double(b)});
  VertexBuffer_SetAllocHook(RecordAlloc);
  const struct {
    double texture;
    CD3DTexture* drawnWith;
  } cases[] = {{double(id), page}, {double(handle), page}, {-1, nullptr}, {123456789, nullptr}};
  for (const auto& c : cases) {
    g_reserved.clear();
    // An address that is never followed. If the hook were not told of a texture, a null left from
    // the case before could pass for a correct untextured draw.
    g_reservedTexture = reinterpret_cast<CD3DTexture*>(&entry);  // neither answer
    Call("vertex_submit", {double(b), 4, c.texture});
    ASSERT_EQ(g_reserved.size(), 1u) << c.texture;
    EXPECT_EQ(g_reservedTexture, c.drawnWith) << c.texture;
  }
  EXPECT_TRUE(g_errors.empty()) << LastError();
  // The handle is dropped before the texture its entry names, and the textures are freed while the
  // device is still set.
  TPage_ForgetEntry(&entry);
  Texture_Quit();
  Texture_SetD3DDevice(nullptr);
}

TEST_F(VertexTest, SubmitAndFreezeChecks) {
  uint32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  int32_t b = NewBuffer(100);
  // A buffer never begun is refused with the same words as one still being written: it takes a
  // finished vertex_end to make it ready.
  Call("vertex_submit", {double(b), 4, -1});
  EXPECT_EQ(LastError(), "vertex_submit: Must finish with vertex_end() before submitting.");
  Call("vertex_begin", {double(b), double(f)});
  for (int i = 0; i < 3; ++i) {
    Call("vertex_position", {double(b), 10.0 * i, 5});
    Call("vertex_colour", {double(b), 0xFFFFFF, 1});
  }
  Call("vertex_freeze", {double(b)});
  EXPECT_EQ(LastError(), "vertex_freeze: must end the vertex builder first");
  Call("vertex_end", {double(b)});
  g_errors.clear();
  Call("vertex_submit", {double(b), 4, -1});
  // Submitting only places the vertices in a batch. The device sees a DrawPrimitive once the batch
  // is flushed, so without this the check below could find nothing.
  GraphicsFlush();
  EXPECT_FALSE(Calls("DrawPrimitive").empty());
  Call("vertex_freeze", {double(b)});
  EXPECT_TRUE(g_errors.empty()) << LastError();
  // Freezing drops the bytes held in main memory, yet the size is still reported as 256, so the
  // size must not be taken as a sign that data can be read.
  EXPECT_EQ(VertexBuffer_Get(b)->data, nullptr);
  EXPECT_EQ(Num("vertex_get_buffer_size", {double(b)}), 256);
  Call("vertex_submit", {double(b), 6, -1});
  EXPECT_EQ(LastError(), "vertex_submit: Primitive type error.");
  Call("vertex_begin", {double(b), double(f)});
  // A frozen buffer exists but cannot be begun again, and vertex_begin answers as if the index
  // were wrong.
  EXPECT_EQ(LastError(), "Illegal vertex buffer specified");
  Call("vertex_submit", {double(b), 4, -1});  // a frozen buffer still draws
  // Its bytes are gone, so no byte buffer is made or filled from it; nor from one without vertices.
  const double empty = NewBuffer(10);
  struct Refused {
    const char* name;
    std::initializer_list<double> args;
    const char* message;
  };
  for (const Refused& c :
       {Refused{"buffer_create_from_vertex_buffer",
                {double(b), buffer_fixed, 1},
                "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        Refused{"buffer_create_from_vertex_buffer_ext",
                {double(b), buffer_fixed, 1, 0, 1},
                "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
        Refused{"buffer_copy_from_vertex_buffer",
                {double(b), 0, 1, 0, 0},
                "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        Refused{"buffer_create_from_vertex_buffer_ext",
                {empty, buffer_fixed, 1, 0, 1},
                "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
        Refused{"buffer_copy_from_vertex_buffer",
                {empty, 0, 1, 0, 0},
                "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."}}) {
    // Cleared for each case so that the whole list can be compared, which proves one message and
    // no second one.
    g_errors.clear();
    double r = Num(c.name, c.args);
    EXPECT_EQ(g_errors, std::vector<std::string>{c.message}) << c.name;
    // The two create forms return a buffer index, so their failure must show as -1. The copy
    // form's result is left unchecked.
    if (std::string(c.name) != "buffer_copy_from_vertex_buffer") {
      EXPECT_EQ(r, -1) << c.name;
    }
  }
  Call("vertex_delete_buffer", {double(b)});
  made.clear();
  EXPECT_EQ(VertexBuffer_Get(b), nullptr);
  EXPECT_EQ(NewBuffer(10), b);  // the lowest free index is reused
  // An index far beyond the table must be reported and not used to reach into it.
  Call("vertex_delete_buffer", {double(b) + 5000});
  EXPECT_EQ(LastError(), "vertex_delete_buffer: Invalid vertex buffer specified");
}

// Freezing more vertices than the device can hold in one buffer ends the game with the batcher's count
// of what it made so far. Where ending the game returns to the caller (a game launched by another) the
// buffer stays as it was, unfrozen, instead of the runner stopping dead.
TEST_F(VertexTest, FreezingMoreThanTheDeviceHoldsEndsTheGame) {
  uint32_t f = Format({"vertex_format_add_position_3d"});  // 12 bytes a vertex
  // A source of 12 bytes is enough: the ext form makes as many vertices as it is told and leaves
  // zero what the source does not cover, so a gigabyte need not be written first.
  int32_t bb = Buffer_Create(12, buffer_grow, 1);
  ASSERT_GE(bb, 0);
  // The division is done in integers: 2^30 / 12 is 89478485, which comes to 1073741820 bytes. One
  // vertex more makes 1073741832, 8 bytes over 2^30.
  const double n = (1u << 30) / 12 + 1;  // one vertex past what the device takes (pages untouched)
  int32_t v = int32_t(Num("vertex_create_buffer_from_buffer_ext", {double(bb), double(f), 0, n}));
  ASSERT_GE(v, 0);
  made.push_back(v);
  g_errors.clear();
  g_fatal.clear();
  char want[256];
  // Put together before the freeze, since the message must give the buffers and bytes that existed
  // then; the failed one is not to be counted. The total is in whole kilobytes, rounded down.
  std::snprintf(
      want, sizeof want,
      "Fatal Error: Can not create vertex buffer of size %u bytes\n%d vertex buffers allocated with "
      "total size of %u KB\n",
      unsigned(n) * 12u, GR_Batch_CreatedBuffers(), unsigned(GR_Batch_CreatedBytes() / 1024));
  Call("vertex_freeze", {double(v)});
  EXPECT_EQ(g_errors, std::vector<std::string>{want});
  EXPECT_EQ(g_fatal, std::vector<bool>{true});
  const CVertexBuffer* vb = VertexBuffer_Get(v);
  ASSERT_NE(vb, nullptr);
  // The bytes may be released only once the device buffer exists. After the failure there is no
  // device buffer, so the data, the count and the unfrozen state must all still be there.
  EXPECT_FALSE(vb->frozen);
  EXPECT_NE(vb->data, nullptr);
  EXPECT_EQ(vb->device, nullptr);
  EXPECT_EQ(vb->vertexCount, int32_t(n));
  // Byte buffers are not in the fixture's list and have to be deleted by the test that made them.
  Buffer_Delete(bb);
}
// The buffer built-ins' refusals each name the built-in and end the game; the buffer stays as it was.
TEST_F(VertexTest, BufferRefusalsNameTheBuiltInAndAreFatal) {
  uint32_t f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
  uint32_t gone = Format({"vertex_format_add_position"});
  int32_t b = NewBuffer(100);
  int32_t lost = NewBuffer(100);   // begun with a format deleted since
  int32_t ended = NewBuffer(100);  // ended with a format deleted since
  // Both buffers keep the id of a format that is deleted right after. One stays open, for the
  // writer's check, and the other is ended, so that submit gets past its own check for vertex_end
  // and reaches the format.
  Call("vertex_begin", {double(lost), double(gone)});
  Call("vertex_begin", {double(ended), double(gone)});
  Call("vertex_end", {double(ended)});
  Call("vertex_format_delete", {double(gone)});
  int32_t bb = Buffer_Create(64, buffer_grow, 1);
  ASSERT_GE(bb, 0);
  const struct {
    const char* name;
    std::vector<double> args;
    const char* message;
    // The expected return value, or -1000 where the case makes no claim about it.
    double result;
  } cases[] = {
      {"vertex_position", {double(b), 1}, "VERTEX BUILDER: Illegal argument count", 0},
      {"vertex_position", {double(lost), 1, 2}, "VERTEX BUILDER: vertex format invalid\n\n", 0},
      {"vertex_begin", {999, double(f)}, "Illegal vertex buffer specified", -1000},
      {"vertex_begin", {double(b), 12345}, "Illegal vertex format specified", -1000},
      {"vertex_end", {999}, "Illegal vertex buffer specified.", -1000},
      {"vertex_submit", {double(b), 4}, "vertex_submit: Illegal argument count", -1},
      {"vertex_submit", {999, 4, -1}, "vertex_submit: Illegal vertex buffer specified.", -1},
      {"vertex_submit", {double(ended), 4, -1}, "vertex_submit: vertex format invalid", -1},
      {"vertex_freeze", {}, "vertex_freeze: Illegal argument count", -1},
      {"vertex_freeze", {999}, "vertex_freeze: Illegal vertex buffer specified.", -1},
      {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count", -1000},
      {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count", -1},
      {"vertex_get_number", {}, "vertex_get_number: Illegal argument count", -1000},
      {"vertex_get_number", {999}, "vertex_get_number: specified vertex buffer doesn't exists", 0},
      {"vertex_get_buffer_size", {999}, "Vertex Buffer index is out of range", -1},
      {"vertex_create_buffer_from_buffer",
       {double(bb)},
       "vertex_create_buffer_from_buffer: Illegal argument count",
       -1},
      {"vertex_create_buffer_from_buffer",
       {9999, double(f)},
       "vertex_create_buffer_from_buffer: specified buffer doesn't exists",
       -1},
      {"vertex_create_buffer_from_buffer",
       {double(bb), 5},
       "vertex_create_buffer_from_buffer: specified vertex format doesn't exist",
       -1},
      {"vertex_create_buffer_from_buffer_ext",
       {double(bb), double(f)},
       "vertex_create_buffer_from_buffer_ext: Illegal argument count",
       -1},
  };
  for (const auto& c : cases) {
    g_errors.clear();
    g_fatal.clear();
    // Only the plain fields of this snapshot are compared later, to show that no refusal moved the
    // offset, the count or the format of b. Cases that name another buffer are held to that as
    // well.
    CVertexBuffer before = *VertexBuffer_Get(b);
    std::vector<RValue> args;
    for (double d : c.args) {
      args.emplace_back();
      ValueMakeReal(&args.back(), d);
    }
    // The raw value is needed here, because the check below also looks at its kind.
    RValue r = CallV(c.name, args);
    // Exactly one message is required, so a refusal must stop the built-in before a later check
    // can report too. Stopping here also keeps the indexing below from reading an empty list.
    ASSERT_EQ(g_errors.size(), 1u) << c.name << ": " << (g_errors.empty() ? "" : g_errors[0]);
    EXPECT_EQ(g_errors[0], c.message) << c.name;
    EXPECT_TRUE(g_fatal[0]) << c.name;
    if (c.result != -1000) {
      // A result that is not a real is turned into -12345, which no case expects, so it fails
      // instead of being read as a number.
      EXPECT_EQ(ValueKind(&r) == VALUE_REAL ? r.real : -12345, c.result) << c.name;
    }
    ValueRelease(&r);
    const CVertexBuffer* now = VertexBuffer_Get(b);
    ASSERT_NE(now, nullptr) << c.name;
    EXPECT_EQ(now->writeOffset, before.writeOffset) << c.name;
    EXPECT_EQ(now->vertexCount, before.vertexCount) << c.name;
    EXPECT_EQ(now->formatId, before.formatId) << c.name;
  }
  Buffer_Delete(bb);
}

TEST_F(VertexTest, VertexBuffersFromByteBuffers) {
  uint32_t f =
      Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
  int32_t bb = Buffer_Create(64, buffer_grow, 1);
  ASSERT_GE(bb, 0);
  IBuffer* src = Buffer_Get(bb);
  std::vector<uint8_t> bytes(100);
  // Each byte holds its own offset, so any byte found later tells where it was copied from.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  src->WriteBytes(bytes.data(), 1, 100);
  ASSERT_EQ(src->UsedSize(), 100);

  int32_t v = int32_t(Num("vertex_create_buffer_from_buffer", {double(bb), double(f)}));
  made.push_back(v);
  CVertexBuffer* vb = VertexBuffer_Get(v);
  ASSERT_NE(vb, nullptr);
  // 100 bytes hold four whole vertices of 24 and 4 bytes more. The rest is not counted as a vertex
  // but is copied, so the write offset is 100 and byte 99 is present.
  EXPECT_EQ(vb->vertexCount, 4);
  EXPECT_EQ(vb->writeOffset, 100u);
  EXPECT_EQ(vb->capacity, 256u);
  // The format is recorded without any vertex_begin.
  EXPECT_EQ(vb->lastFormatId, f);
  EXPECT_EQ(vb->data[99], 99);

  // ext: exactly n vertices from an offset; what lies past the byte buffer's end stays zero.
  int32_t w = int32_t(Num("vertex_create_buffer_from_buffer_ext", {double(bb), double(f), 120, 2}));
  made.push_back(w);
  CVertexBuffer* wb = VertexBuffer_Get(w);
  ASSERT_NE(wb, nullptr);
  // Exactly 2 × 24 bytes: this form does not raise small blocks to 256 as the plain one does.
  EXPECT_EQ(wb->capacity, 48u);
  EXPECT_EQ(wb->vertexCount, 2);
  struct Bad {
    std::initializer_list<double> args;
    const char* message;
  };
  // A count of 2e9 still fits a signed 32-bit integer, but times 24 it is 48,000,000,000 bytes,
  // more than 32 bits hold. The product has to be refused, not wrapped to a small block.
  for (const Bad& c :
       {Bad{{double(bb), double(f), 0, -1},
            "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
        Bad{{double(bb), double(f), 0, 2e9},
            "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
        Bad{{9999, double(f), 0, 1}, "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        Bad{{double(bb), 5, 0, 1},
            "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"}}) {
    EXPECT_EQ(Num("vertex_create_buffer_from_buffer_ext", c.args), -1);
    EXPECT_EQ(LastError(), c.message);
  }
  // The source offset is read before the count, also when the count leaves nothing to copy: a call
  // with both unreadable names each of them, in order.
  const double u = -77777;
  // Remembers which of the first 256 indices are taken. The calls below do not hand their new
  // indices to this test, so comparing before and after is how it finds what to delete.
  std::vector<bool> before;
  for (int32_t i = 0; i < 256; ++i) before.push_back(VertexBuffer_Get(i) != nullptr);
  for (const std::vector<double>& args :
       {std::vector<double>{double(bb), double(f), u, u}, std::vector<double>{double(bb), double(f), u, 0},
        std::vector<double>{double(bb), double(f), 4, u}}) {
    std::string expected;
    const std::string got =
        kqtest::ReaderErrorArguments("vertex_create_buffer_from_buffer_ext", args, u, &expected);
    EXPECT_EQ(got, expected) << "offset " << args[2] << ", count " << args[3];
  }
  for (int32_t i = 0; i < 256; ++i)
    if (!before[size_t(i)]) VertexBuffer_Delete(i);  // the empty buffers these calls made

  // And back: the vertex bytes into new byte buffers, whole, from a vertex on, and into a given one.
  int32_t whole = int32_t(Num("buffer_create_from_vertex_buffer", {double(v), double(buffer_fixed), 1}));
  ASSERT_GE(whole, 0);
  // Only whole vertices are taken: 4 × 24 = 96, without the 4 spare bytes.
  EXPECT_EQ(Buffer_Get(whole)->Size(), 96);
  EXPECT_EQ(std::memcmp(Buffer_Get(whole)->Data(), bytes.data(), 96), 0);
  int32_t part =
      int32_t(Num("buffer_create_from_vertex_buffer_ext", {double(v), double(buffer_fixed), 1, 2, 9}));
  ASSERT_GE(part, 0);
  EXPECT_EQ(Buffer_Get(part)->Size(), 48);  // the count is cut to the two vertices that remain
  // Vertex 2 starts at byte 2 × 24 = 48, and each byte's value is its offset.
  EXPECT_EQ(Buffer_Get(part)->Data()[0], 48);
  Call("buffer_copy_from_vertex_buffer", {double(v), 3, 1, double(part), 0});
  // Copying one vertex from number 3 overwrites the front of the target with bytes from 3 × 24 =
  // 72 on.
  EXPECT_EQ(Buffer_Get(part)->Data()[0], 72);
  Call("buffer_create_from_vertex_buffer_ext", {double(v), double(buffer_fixed), 1, 4, 1});
  // With four vertices the last valid start is 3, so 4, the position just past the end, is already
  // out of range.
  EXPECT_EQ(LastError(), "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
  Call("buffer_copy_from_vertex_buffer", {double(v), 0, 1, 9999, 0});
  EXPECT_EQ(LastError(), "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
  // A kind no buffer has: the creation's fatal error, then the built-in's own word; both forms use
  // the plain form's text.
  for (const char* name : {"buffer_create_from_vertex_buffer", "buffer_create_from_vertex_buffer_ext"}) {
    // Both forms get the same five arguments, and the plain one is expected to fail just as the
    // longer one does.
    g_errors.clear();
    g_fatal.clear();
    EXPECT_EQ(Num(name, {double(v), 99, 1, 0, 1}), -1) << name;
    EXPECT_EQ(g_errors,
              (std::vector<std::string>{"Unknown buffer type, should be one of buffer_fixed, "
                                        "buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer",
                                        "buffer_create_from_vertex_buffer: Error occurred created buffer"}))
        << name;
    // The first error is fatal and the second is not. The second is reached because the end
    // handler returns, so the built-in must cope with a creation that failed and give -1.
    EXPECT_EQ(g_fatal, (std::vector<bool>{true, false})) << name;
  }
  Buffer_Delete(whole);
  Buffer_Delete(part);
  Buffer_Delete(bb);
}

}  // namespace
