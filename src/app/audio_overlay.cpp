/*
 * Draws two diagnostic text views at the left of the screen, one row for each audio source with
 * its buffers as boxes, and the state of one sync group. Each function asks the audio side for a
 * snapshot and then only draws it, so nothing is kept between calls. Both views start at 10, 100
 * and would cover each other if drawn together.
 */
#include "app/audio_overlay.h"

#include <vector>

#include "audio/audio_engine.h"
#include "audio/ogg_sync.h"
#include "devtools/debug_overlay.h"

namespace {
constexpr uint32_t kShadow = 0x0FF00000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;  // the overlay's vertex layout: blue in the low byte
}  // namespace

void Audio_DrawSourceDebug() {
  std::vector<AudioSourceDebug> sources;
  if (!Audio_SourceDebug(&sources)) return;
  const float row = DebugOverlay_RowHeight();
  // Column widths are measured as runs of M in the overlay's own font, so the columns follow a
  // change of font.
  const float w3 = float(DebugOverlay_TextWidth("MMM", -1)), w5 = float(DebugOverlay_TextWidth("MMMMM", -1)),
              w8 = float(DebugOverlay_TextWidth("MMMMMMMM", -1));
  DebugOverlay_PrintShadowed(10, 100, kShadow, kWhite, "Audio Debug!");
  DebugOverlay_PrintShadowed(10, 100 + row, kShadow, kWhite, "Active Sources");
  float y = 100 + 2 * row;
  for (const AudioSourceDebug& s : sources) {
    DebugOverlay_PrintShadowed(10, y, kShadow, kWhite, "%d", s.source);
    DebugOverlay_PrintShadowed(10 + w3, y, kShadow, kWhite, "%d", s.buffer);
    DebugOverlay_PrintShadowed(10 + 2 * w3, y, kShadow, kWhite, "%d", s.processed);
    DebugOverlay_PrintShadowed(10 + 3 * w3, y, kShadow, kWhite, "%d", s.queued);
    DebugOverlay_PrintShadowed(10 + 4 * w3, y, kShadow, kWhite, "%d", s.gain);
    DebugOverlay_PrintShadowed(10 + 4 * w3 + w5, y, kShadow, kWhite, "%-10s", s.bufferName.c_str());
    DebugOverlay_PrintShadowed(10 + 4 * w3 + w5 + w8, y, kShadow, kWhite, "%08x", s.position);
    float x = 10 + 4 * w3 + w5 + 2 * w8;
    for (const AudioSourceDebug::Box& box : s.boxes) {
      DebugOverlay_DrawRect(x, y, 100, row, kWhite);
      DebugOverlay_PrintShadowed(x + 40, y, kShadow, kRed, "%d", box.name);
      // A negative mark means the box has none; otherwise it is an offset in pixels from the box's
      // left edge.
      if (box.mark >= 0) DebugOverlay_DrawRect(x + box.mark, y, 1, row, kRed);
      // 100 for the box and 5 for the gap.
      x += 105;
    }
    y += row;
  }
}

void Audio_DrawDebug() {
  OggSyncDebug d = OggSync_Debug();
  if (d.shown == 0) return;
  const float row = DebugOverlay_RowHeight();
  DebugOverlay_PrintShadowed(10, 100, 0xFF000000u, kWhite, "%s", d.title.c_str());
  // With shown at 1 the title stands alone; other nonzero values go on to the queue and the
  // members.
  if (d.shown == 1) return;
  const float y1 = 100 + 2 * row;
  for (int32_t i = 0; i < d.queued; i++) DebugOverlay_DrawRect(10 + 105 * float(i), y1, 100, row, kWhite);
  if (d.queued > 0) DebugOverlay_DrawRect(10 + d.mark, y1, 1, row, kRed);
  DebugOverlay_PrintShadowed(10, y1, 0xFF000000u, kWhite, "%d buffers queued", d.queued);
  float y = y1 + 2 * row;
  for (const auto& member : d.members) {
    DebugOverlay_PrintShadowed(10, y, 0xFF000000u, member.second, "%s", member.first.c_str());
    y += row;
  }
}
