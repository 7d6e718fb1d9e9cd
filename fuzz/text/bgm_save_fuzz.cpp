// The music block of a save file (see sound_save_fuzz.inc); the first byte
// chooses whether the restore belongs to a backlog jump.
#include <cstdint>

namespace {
bool g_historyJump = false;
}
#define SOUND_BLOCK_READ(ctx) adv::AdvBgmStateRead(ctx, g_historyJump = !g_historyJump)
#define SOUND_BLOCK_WRITE(ctx) adv::AdvBgmStateWrite(ctx)
#include "text/sound_save_fuzz.inc"
