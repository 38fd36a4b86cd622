// The audio engine's views in the debug overlay: the playing sources (audio_debug) and the chosen sync
// group (audio_sync_group_debug). They read the audio engine and draw with the overlay's text, so the
// program, which sees both, holds them; start-up hands them to the overlay.
#pragma once

void Audio_DrawSourceDebug();
void Audio_DrawDebug();
