// The movie commands (group 0x0b): the full-window movie, movie sprites on
// the sprite layers, and the movie volume with its mute switch, which live in
// SystemMemory words 507 and 508 and so persist in "system.dat". Arguments in
// the order the handlers pop them.
//
//   movie_play (file, skip flags)              full-window movie, ".wmv" then ".mpg"
//   msp_set (sp_set_ex's five, loop, start, end) a movie image on a layer, playing
//   msp_cls (sp_cls's)                         sp_cls
//   msp_wait (layer)                           waits for the movie's end or a click
//   msp_lock, msp_unlock, msp_stop (layer)
//   msp_play (layer, loop)
//   movie_set_volume_type (type), movie_set_volume (0..100), movie_get_volume,
//   movie_mute (flag)
//   msp_get_state (layer), msp_set_volume (layer, volume)
//
// Interpreter thread under RenderLock.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "text/bgm.h"

namespace adv {
namespace {

constexpr int32_t MovieVolumeWord = 507;
constexpr int32_t MovieMuteWord = 508;
constexpr int32_t MovieSoundType = 0;

// The sprite msp_wait began with: a wait whose layer was cleared or given
// another image ends. Not saved; the wait word is cleared with every load.
SpriteRecord* g_waitSprite = nullptr;

// The layer's movie sprite, or null (empty layer or not a movie).
SpriteRecord* MovieSprite(const SpriteLayer& layer) {
  if (!layer.object || !layer.object->hSprite) return nullptr;
  return TevMSpriteCheck(layer.object->hSprite) ? layer.object->hSprite : nullptr;
}

int32_t CmdMoviePlay(ScriptContext* ctx) {
  FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t skipFlags = PopInt(ctx) & 0xFFFF;
  // A given extension is ignored: the list below is tried.
  if (char* dot = std::strrchr(name.text, '.')) *dot = '\0';
  if (LayerFastForward() || AdvProgramValues().movieSkipFlag) return 1;
  // The movie starts with the music at its full volume: a lowering for a
  // voice still playing is undone (only while auto volume is on).
  AdvBgmAutoVolume(&ctx->soundState, 0);
  static const char* const Extensions[] = {".wmv", ".mpg"};
  bool played = false;
  for (const char* extension : Extensions) {
    char file[sizeof(name.text) + 8];
    std::snprintf(file, sizeof(file), "%s%s", name.text, extension);
    if (TevVideoPlay(file, skipFlags)) {
      AdvLog(LogKeyCommand, "movie_play  %s", file);
      played = true;
      break;
    }
  }
  if (!played) AdvLog(LogKeyError, "error movie_play [%s]", name.text);
  ctx->code.yield = 1;
  return 1;
}

int32_t CmdMspSet(ScriptContext* ctx) {
  // sp_set_ex's five arguments lie on top: they go back after the loop words.
  int32_t spSetEx[5];
  for (int32_t& value : spSetEx) value = AdvStackPop(ctx);
  const int32_t loop = PopInt(ctx);
  const int32_t start = PopInt(ctx);
  const int32_t end = PopInt(ctx);
  for (int i = 4; i >= 0; --i) AdvStackPush(ctx, spSetEx[i]);
  const int32_t layerNumber = spSetEx[1];
  CommandHandler spSet = AdvCommandHandlerFind(static_cast<uint32_t>(Command::sp_set_ex));
  if (spSet) spSet(ctx);
  const SpriteLayer* layer = AdvLayerNumberCheck(layerNumber) ? &ctx->spriteLayers[layerNumber] : nullptr;
  if (!layer || !layer->object) {
    AdvSetResult(ctx, 0);
    return 0;
  }
  SpriteLayer& target = ctx->spriteLayers[layerNumber];
  AdvLayerObjectApply(target.object);
  target.flags |= LayerFlagMovie;
  target.movieLoop = loop;
  SpriteRecord* sprite = target.object->hSprite;
  TevMSpriteSetLoopPoint(sprite, start, end);
  const int32_t played = TevMSpritePlay(sprite, loop);
  const bool fastForward = LayerFastForward();
  AdvSetResult(ctx, fastForward ? 1 : played);
  if (played || fastForward) {
    AdvLog(LogKeyCommand, "msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
    return 1;
  }
  AdvLog(LogKeyError, "error msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
  return 0;
}

int32_t CmdMspCls(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "msp_cls");
  CommandHandler spCls = AdvCommandHandlerFind(static_cast<uint32_t>(Command::sp_cls));
  return spCls ? spCls(ctx) : 1;
}

int32_t CmdMspWait(ScriptContext* ctx) {
  ctx->code.yield = 1;
  if (ctx->movieWait == 0) {
    const int32_t layerNumber = PopInt(ctx);
    if (layerNumber < 0 || layerNumber >= LayerCount) return 1;
    SpriteLayer& layer = ctx->spriteLayers[layerNumber];
    if (!layer.object) return 1;
    SpriteRecord* sprite = MovieSprite(layer);
    if (!sprite) {
      AdvLog(LogKeyCommand, "not msp %d", layerNumber);
      return 1;
    }
    // The pool index, never a pointer, goes into the 32-bit wait word.
    ctx->movieWait = layer.object->poolIndex;
    g_waitSprite = sprite;
    TevMSpriteSetLoop(sprite, 0);
    AdvLog(LogKeyCommand, "msp_wait %d", layerNumber);
    if (LayerFastForward()) {
      ctx->movieWait = 0;
      g_waitSprite = nullptr;
      return 1;
    }
  } else {
    LayerObject* object = AdvLayerObjectAt(ctx->movieWait);
    SpriteRecord* sprite = object ? object->hSprite : nullptr;
    const bool gone = !sprite || sprite != g_waitSprite || !TevMSpriteCheck(sprite);
    if (gone || (TevMSpriteGetState(sprite) & 4) || GetSkipMask()) {
      ctx->movieWait = 0;
      g_waitSprite = nullptr;
      return 1;
    }
  }
  if (!LayerFastForward()) AdvCommandRewind();
  return 1;
}

// The layer commands that act only on a movie sprite; a bad layer returns 1.
template <typename Action>
int32_t OnMovieLayer(ScriptContext* ctx, int32_t layerNumber, Action action) {
  if (layerNumber < 0 || layerNumber >= LayerCount) return 1;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!layer.object) return 1;
  action(layer, MovieSprite(layer));
  return 1;
}

int32_t CmdMspLock(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  return OnMovieLayer(ctx, layerNumber, [&](SpriteLayer&, SpriteRecord* sprite) {
    if (sprite) TevMSpriteLock(sprite);
    AdvLog(LogKeyCommand, "msp_lock %d", layerNumber);
  });
}

int32_t CmdMspUnlock(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  return OnMovieLayer(ctx, layerNumber, [&](SpriteLayer&, SpriteRecord* sprite) {
    if (sprite) TevMSpriteUnlock(sprite);
    AdvLog(LogKeyCommand, "msp_unlock %d", layerNumber);
  });
}

int32_t CmdMspPlay(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  const int32_t loop = PopInt(ctx);
  return OnMovieLayer(ctx, layerNumber, [&](SpriteLayer& layer, SpriteRecord* sprite) {
    if (!sprite) {
      AdvLog(LogKeyError, "msp_play : 初期化していないレイヤーを指定しました。");
      return;
    }
    layer.flags |= LayerFlagMovie;
    layer.movieLoop = loop;
    TevMSpritePlay(sprite, loop);
    AdvLog(LogKeyCommand, "msp_play %d, %d", layerNumber, loop);
  });
}

int32_t CmdMspStop(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  return OnMovieLayer(ctx, layerNumber, [&](SpriteLayer&, SpriteRecord* sprite) {
    if (!sprite) return;
    TevMSpriteStop(sprite);
    AdvLog(LogKeyCommand, "msp_stop %d", layerNumber);
  });
}

int32_t CmdMovieSetVolumeType(ScriptContext* ctx) {
  TevSetVideoVolumeType(PopInt(ctx));
  return 1;
}

int32_t CmdMovieSetVolume(ScriptContext* ctx) {
  const int32_t volume = PopInt(ctx);
  const int32_t stored = static_cast<int32_t>(static_cast<uint32_t>(volume) * 100u);
  ctx->systemMemory[MovieVolumeWord] = stored;
  TevSoundSetVolume(ctx->systemMemory[MovieMuteWord] ? 0 : stored, MovieSoundType);
  AdvLog(LogKeyCommand, "movie_set_volume  %d", stored);
  return 1;
}

int32_t CmdMovieGetVolume(ScriptContext* ctx) {
  const int32_t volume = static_cast<int32_t>(int64_t{ctx->systemMemory[MovieVolumeWord]} * 100 / 10000);
  AdvLog(LogKeyCommand, "[%d] movie_get_volume", volume);
  AdvSetResult(ctx, volume);
  return 1;
}

int32_t CmdMovieMute(ScriptContext* ctx) {
  const int32_t mute = PopInt(ctx);
  ctx->systemMemory[MovieMuteWord] = mute;
  TevSoundSetVolume(mute ? 0 : ctx->systemMemory[MovieVolumeWord], MovieSoundType);
  AdvLog(LogKeyCommand, "movie_mute %d", mute);
  return 1;
}

int32_t CmdMspGetState(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  if (layerNumber < 0 || layerNumber >= LayerCount) {
    AdvLog(LogKeyError, "error: msp_get_state %d", layerNumber);
    AdvSetResult(ctx, -1);
    return 1;
  }
  const SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!layer.object) {
    AdvLog(LogKeyError, "error: msp_get_state %d / no image", layerNumber);
    AdvSetResult(ctx, -1);
    return 1;
  }
  SpriteRecord* sprite = MovieSprite(layer);
  AdvSetResult(ctx, sprite ? static_cast<int32_t>(TevMSpriteGetState(sprite)) : 0);
  return 1;
}

int32_t CmdMspSetVolume(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  const int32_t volume = std::clamp(PopInt(ctx), 0, 100);
  if (layerNumber < 0 || layerNumber >= LayerCount) {
    AdvLog(LogKeyError, "error: msp_set_volume %d", layerNumber);
    AdvSetResult(ctx, -1);
    return 1;
  }
  const SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!layer.object) {
    AdvLog(LogKeyError, "error: msp_set_volume %d / no image", layerNumber);
    AdvSetResult(ctx, -1);
    return 1;
  }
  SpriteRecord* sprite = MovieSprite(layer);
  if (!sprite) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  TevMSpriteSetVolumeEx(sprite, volume);
  AdvSetResult(ctx, 1);
  return 1;
}

}  // namespace

void AdvMovieCommandsBind() {
  AdvCommandBind(Command::movie_play, CmdMoviePlay);
  AdvCommandBind(Command::msp_set, CmdMspSet);
  AdvCommandBind(Command::msp_cls, CmdMspCls);
  AdvCommandBind(Command::msp_wait, CmdMspWait);
  AdvCommandBind(Command::msp_lock, CmdMspLock);
  AdvCommandBind(Command::msp_unlock, CmdMspUnlock);
  AdvCommandBind(Command::msp_play, CmdMspPlay);
  AdvCommandBind(Command::msp_stop, CmdMspStop);
  AdvCommandBind(Command::movie_set_volume_type, CmdMovieSetVolumeType);
  AdvCommandBind(Command::movie_set_volume, CmdMovieSetVolume);
  AdvCommandBind(Command::movie_get_volume, CmdMovieGetVolume);
  AdvCommandBind(Command::movie_mute, CmdMovieMute);
  AdvCommandBind(Command::msp_get_state, CmdMspGetState);
  AdvCommandBind(Command::msp_set_volume, CmdMspSetVolume);
}

}  // namespace adv
