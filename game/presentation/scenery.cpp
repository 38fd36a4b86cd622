// The worlds' scenery: props on the grid that sort by their row, animals and trees that start on a
// random frame, water tiles that animate in step, and clouds that drift and turn at the room's
// edges.
#include <cmath>
#include <cstdint>

#include "game/kit/builtins.h"

using kq::Get;
using kq::Set;
using kq::Value;

namespace {

kq::Var tamanho{"tamanho"};
kq::Var anda{"anda"};
kq::Var lado{"lado"};
kq::Var animacao{"animacao"};
kq::Var velocidadeAgua{"velocidadeAgua"};

// A prop on grid row r (y = 52 r, r from 0 to 9, y truncated towards zero) lies at depth -r, so each
// row covers the one above it; the trees lie one nearer. Any other y keeps the depth.
void RowDepth(const kq::Ctx& c, int32_t shift) {
  double y = std::trunc(Get(c.self, bv::y).Num());
  if (!(y >= 0 && y <= 468)) return;
  int32_t row = int32_t(y) / 52;
  if (row * 52 != int32_t(y)) return;
  Set(c.self, bv::depth, -(row + shift));
}

void RandomStartFrame(const kq::Ctx& c) {
  bi::randomize(c);
  Set(c.self, bv::image_index, bi::irandom(c, 19));
  Set(c.self, bv::image_speed, 0.3);
}

// One instance in three plays forwards, two backwards.
void RandomStartFrameAndDirection(const kq::Ctx& c) {
  bi::randomize(c);
  Set(c.self, bv::image_index, bi::irandom(c, 8));
  Set(c.self, animacao, bi::irandom(c, 2));
  Set(c.self, bv::image_speed, kq::Greater(Get(c.self, animacao), 1) ? 0.3 : -0.3);
}

void WaterTile(const kq::Ctx& c) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, velocidadeAgua, 0.5);
  Set(c.self, bv::image_speed, Get(c.self, velocidadeAgua));
}

// A size from 0.50 to 1.00 that is also the cloud's opacity, the world-5 clouds mirrored two times in
// three, and a speed of -2, -1, 1 or 2 (a draw of 0 becomes 1).
void Cloud(const kq::Ctx& c, bool mayMirror) {
  Set(c.self, bv::image_index, 0);
  Set(c.self, bv::image_speed, 0);
  bi::randomize(c);
  Set(c.self, tamanho, (bi::irandom(c, 50).Int() + 50) / 100.0);
  double size = Get(c.self, tamanho).Num();
  if (mayMirror) {
    Set(c.self, lado, bi::irandom(c, 2));
    Set(c.self, bv::image_xscale, kq::Greater(Get(c.self, lado), 1) ? size : -size);
  } else {
    Set(c.self, bv::image_xscale, size);
  }
  Set(c.self, bv::image_yscale, size);
  Set(c.self, bv::image_alpha, size);
  bi::randomize(c);
  Set(c.self, anda, bi::irandom(c, 4).Int() - 2);
  if (kq::Eq(Get(c.self, anda), 0)) Set(c.self, anda, 1);
  Set(c.self, bv::hspeed, Get(c.self, anda));
}

// A cloud turns once its centre has left the room.
void CloudBounce(const kq::Ctx& c) {
  Value x = Get(c.self, bv::x);
  if (kq::Less(x, 0) || kq::Greater(x, Get(c.self, bv::room_width).Num()))
    Set(c.self, bv::hspeed, -Get(c.self, bv::hspeed).Num());
}

}  // namespace

// Row-depth rule.
KQL_EVENT(kql_Object_oMoitaInterna_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oCamelo_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oCamelo2_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oObstaculoInterno_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oObstaculoInterno2_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oCorujinha_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oCachorrinho_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oObstaculoInterno1Mundo5_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oObstaculoInterno2Mundo5_Step_0) { RowDepth(c, 0); }
KQL_EVENT(kql_Object_oArvorezinha1_Step_0) { RowDepth(c, 1); }
KQL_EVENT(kql_Object_oArvorezinha2_Step_0) { RowDepth(c, 1); }

// Animals.
KQL_EVENT(kql_Object_oCamelo_Create_0) { RandomStartFrame(c); }
KQL_EVENT(kql_Object_oCamelo2_Create_0) { RandomStartFrame(c); }
KQL_EVENT(kql_Object_oCorujinha_Create_0) { RandomStartFrame(c); }
KQL_EVENT(kql_Object_oCachorrinho_Create_0) { RandomStartFrame(c); }

// World-5 trees and obstacles.
KQL_EVENT(kql_Object_oArvorezinha1_Create_0) { RandomStartFrameAndDirection(c); }
KQL_EVENT(kql_Object_oObstaculoInterno1Mundo5_Create_0) { RandomStartFrameAndDirection(c); }
KQL_EVENT(kql_Object_oObstaculoInterno2Mundo5_Create_0) { RandomStartFrameAndDirection(c); }
KQL_EVENT(kql_Object_oArvorezinha2_Create_0) { RandomStartFrameAndDirection(c); }

// Water.
KQL_EVENT(kql_Object_oAnimaAgua_Create_0) { WaterTile(c); }
KQL_EVENT(kql_Object_oAnimaOndinhas_Create_0) { WaterTile(c); }
KQL_EMPTY(kql_Object_oAnimaAgua_Step_0)
KQL_EMPTY(kql_Object_oAnimaAgua_Other_7)
KQL_EMPTY(kql_Object_oAnimaOndinhas_Step_0)
KQL_EMPTY(kql_Object_oAnimaOndinhas_Other_7)

// Clouds.
KQL_EVENT(kql_Object_oNuvemMundo4_Create_0) { Cloud(c, false); }
KQL_EVENT(kql_Object_oNuvemMundo4Chuva_Create_0) { Cloud(c, false); }
KQL_EVENT(kql_Object_oNuvemMundo5_Create_0) { Cloud(c, true); }
KQL_EVENT(kql_Object_oNuvemMundo5Chuva_Create_0) { Cloud(c, true); }
KQL_EVENT(kql_Object_oNuvemMundo4_Step_0) { CloudBounce(c); }
KQL_EVENT(kql_Object_oNuvemMundo4Chuva_Step_0) { CloudBounce(c); }
KQL_EVENT(kql_Object_oNuvemMundo5_Step_0) { CloudBounce(c); }
KQL_EVENT(kql_Object_oNuvemMundo5Chuva_Step_0) { CloudBounce(c); }
