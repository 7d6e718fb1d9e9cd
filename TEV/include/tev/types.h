/*
 * Records and handles that cross the engine's exported interface. Records that
 * are stored in files keep fixed-width fields; the rest follow the machine
 * (pointers and handles are 64-bit).
 */
#ifndef TEV_TYPES_H
#define TEV_TYPES_H

#include <stddef.h>
#include <stdint.h>

/* A compile-time check that reads the same in C and C++. */
#ifdef __cplusplus
#define TEV_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define TEV_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One node of a TevList: the caller's value (often a pointer), its key and the
   next node. A list is a head of the same shape whose data and id stay 0 and
   whose next is the first node, so a search can return the head as the node
   before the first match. */
typedef struct TevListNode {
  intptr_t data;
  int32_t id;
  struct TevListNode* next;
} TevListNode;
typedef TevListNode TevList;

/* A task's step or release callback, called with the task's data block. */
typedef int32_t (*TaskCallback)(void* data);
/* A job for the work thread or the UI thread, called with its argument. */
typedef void (*ProcessCallback)(intptr_t argument);
/* The host's first function, called once on the game thread; 0 ends the program. */
typedef int32_t (*TevFirstFunction)(void);
/* The host's exit function, called at the end of the game thread with the data
   block of the first top-level task. */
typedef void (*TevExitFunction)(void* data);

/* A task of the scheduler (opaque handle). */
typedef struct TaskRecord TaskRecord;

/* The render object (opaque): the head of a render list with RenderLock. */
typedef struct TevRender TevRender;
/* A node of a render list (opaque). */
typedef struct TevRenderNode TevRenderNode;
/* A render node's draw callback, called with the active renderer and the
   node's object; 0 removes the node. */
typedef int32_t (*RenderCallback)(void* renderer, void* object);

/* A sprite cross-fade between two sprites of a render list (opaque handle),
   made by TevSpriteCreateTransitionHandle and owned by the caller. */
typedef struct TransitionHandle TransitionHandle;

/* A file opened through the file layer: a plain descriptor, -1 when invalid. */
typedef int32_t TevFileHandle;
#define TEV_INVALID_FILE_HANDLE (-1)

/* Where a file opened through the file layer lies inside the opened file:
   offset 0 for a plain file, the entry's offset for an archive entry. */
typedef struct TevFileInfo {
  uint32_t offset;
  uint32_t end; /* offset + size */
  uint32_t size;
} TevFileInfo;

/* A rectangle in pixels: left, top, right and bottom (right and bottom exclusive). */
typedef struct TevRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} TevRect;

/* A sprite (opaque handle): one image with its placement, drawn by its node in
   a render list. Made and released only through the sprite exports. */
typedef struct SpriteRecord SpriteRecord;

/* A sprite's settings as TevSpriteGetInfo fills them and TevSpriteSetInfo
   writes them back. The game stores it byte for byte in its save files, so
   its layout is a file format: 368 bytes, little-endian 4-byte fields in this
   order, no pointers. */
typedef struct SpriteInfo {
  int32_t visible;     /* 0 hidden */
  uint32_t color;      /* ARGB colour multiplier; its alpha is the opacity */
  float x;             /* position */
  float y;
  float z;             /* also orders the sprite's node */
  int32_t offsetX;     /* added to the position when drawing */
  int32_t offsetY;
  int32_t imageWidth;  /* size of the picture */
  int32_t imageHeight;
  int32_t width;       /* display size (one cell of the image) */
  int32_t height;
  int32_t centerX;     /* rotation and scaling centre, negated */
  int32_t centerY;
  int32_t priority;    /* base priority in the render list */
  float scaleX;
  float scaleY;
  float rotateX;       /* 1/512 of a turn */
  float rotateY;
  float rotateZ;
  int32_t renderMode;  /* blend mode */
  int32_t layer;       /* the game's layer number */
  char name[260];      /* the file the sprite was loaded from */
  int32_t slotWidth;   /* size of the image's store slot; written only, never read back */
  int32_t slotHeight;
  int32_t addressing;  /* 1 repeats the texture outside the image (GPU) */
  float skewX;         /* extra angles of the GPU draw */
  float skewY;
  int32_t perspective; /* nonzero: perspective projection (GPU) */
} SpriteInfo;
TEV_STATIC_ASSERT(sizeof(SpriteInfo) == 368, "SpriteInfo is stored as 368 bytes");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, color) == 4, "SpriteInfo.color is stored at byte 4");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, x) == 8, "SpriteInfo.x is stored at byte 8");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, offsetX) == 20, "SpriteInfo.offsetX is stored at byte 20");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, imageWidth) == 28, "SpriteInfo.imageWidth is stored at byte 28");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, width) == 36, "SpriteInfo.width is stored at byte 36");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, centerX) == 44, "SpriteInfo.centerX is stored at byte 44");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, priority) == 52, "SpriteInfo.priority is stored at byte 52");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, scaleX) == 56, "SpriteInfo.scaleX is stored at byte 56");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, rotateX) == 64, "SpriteInfo.rotateX is stored at byte 64");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, renderMode) == 76, "SpriteInfo.renderMode is stored at byte 76");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, layer) == 80, "SpriteInfo.layer is stored at byte 80");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, name) == 84, "SpriteInfo.name is stored at byte 84");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, slotWidth) == 344, "SpriteInfo.slotWidth is stored at byte 344");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, slotHeight) == 348, "SpriteInfo.slotHeight is stored at byte 348");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, addressing) == 352, "SpriteInfo.addressing is stored at byte 352");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, skewX) == 356, "SpriteInfo.skewX is stored at byte 356");
TEV_STATIC_ASSERT(offsetof(SpriteInfo, perspective) == 364, "SpriteInfo.perspective is stored at byte 364");

/* One entry of a frame table (caller-owned): the source rectangle shown, how
   long it is shown, and the entry that follows (-1 stops on this one). */
typedef struct AnimationFrame {
  TevRect rect;
  uint32_t duration; /* ms */
  int32_t next;
} AnimationFrame;

/* A button set (opaque handle): buttons hit-tested together, made by
   TevButtonCreate or TevButtonCreateEx and freed by TevButtonRelease. */
typedef struct ButtonSet ButtonSet;

/* What a button poll saw (caller-owned, never stored): the button whose click
   completed, the enabled button under the point, the button whose click is in
   progress; NULL for none. */
typedef struct ButtonReaction {
  SpriteRecord* decided;
  SpriteRecord* hovered;
  SpriteRecord* pressed;
} ButtonReaction;

/* Flags of a button (TevButtonEntryEx). */
enum {
  TEV_BUTTON_PUSH = 0x1,      /* clicked by a new push of the primary button */
  TEV_BUTTON_REPEAT = 0x2,    /* clicked while the primary button repeats or is pushed */
  TEV_BUTTON_FIXED_ROW = 0x4, /* the engine never changes the image row */
  TEV_BUTTON_SILENT = 0x8,    /* no hover or click sound */
  TEV_BUTTON_ALPHA_HIT = 0x10000 /* the hit test needs a pixel with alpha above 0 */
};

/* A point in pixels. */
typedef struct TevPoint {
  int32_t x;
  int32_t y;
} TevPoint;

/* The start-up record the host fills before TevInit (defaults from
   TevDefaultCreate) and reads back with TevGetSystemParameters. */
typedef struct TevSystemParameters {
  void* hInstance;
  int32_t fullScreen;
  int32_t debug;
  const char* windowTitle;
  const char* className; /* the windows' class: the name desktops group and label them by */
  const char* iconName;  /* the program's icon: a PNG file's path (null: none) */
  const char* menuName;
  const char* commandLine;
  uint32_t windowStyle;
  int32_t frameRate;
  int32_t windowX;
  int32_t windowY;
  int32_t clientWidth;
  int32_t clientHeight;
  int32_t virtualWidth;
  int32_t virtualHeight;
  int32_t imageSlots;
  int32_t reservedSlots;
  int32_t randomCount;
  TevFirstFunction firstFunction;
  TevExitFunction exitFunction;
  int32_t adapter;
  uint32_t windowFlags;
  uint32_t engineFlags;
  int32_t frameSync;
  int32_t aspectMode;
  int32_t movieWmv;
} TevSystemParameters;

/* InputKeyMask: one bit per key in the key masks of the input functions. */
enum {
  TEV_KEY_ESC = 1u << 0,
  TEV_KEY_SPACE = 1u << 1,
  TEV_KEY_RETURN = 1u << 2,
  TEV_KEY_CONTROL = 1u << 3,
  TEV_KEY_SHIFT = 1u << 4,
  TEV_KEY_ALT = 1u << 5,
  TEV_KEY_TAB = 1u << 6,
  TEV_KEY_UP = 1u << 7,
  TEV_KEY_DOWN = 1u << 8,
  TEV_KEY_LEFT = 1u << 9,
  TEV_KEY_RIGHT = 1u << 10,
  TEV_KEY_F1 = 1u << 11, /* F1 to F12 are bits 11 to 22 */
  TEV_KEY_MOUSE_PRIMARY = 1u << 23, /* also a touch contact */
  TEV_KEY_MOUSE_SECONDARY = 1u << 24,
  TEV_KEY_MOUSE_MIDDLE = 1u << 25,
  TEV_KEY_Y = 1u << 26,
  TEV_KEY_N = 1u << 27,
  TEV_KEY_Z = 1u << 28,
  TEV_KEY_X = 1u << 29,
  TEV_KEY_C = 1u << 30 /* also a touch contact */
};

/* A sound channel: (pool nibble << 28) | channel index; 0 is no channel. */
typedef uint32_t SoundChannelHandle;

/* Loop positions passed with a music file (type 3): byte positions in the
   decoded 16-bit PCM of an Ogg file, or offsets from the start of a WAVE
   file's sample data. enabled 0 ignores the rest. */
typedef struct SoundLoopParams {
  int32_t enabled;
  uint32_t start;
  uint32_t loopPos;
  uint32_t end;
} SoundLoopParams;
TEV_STATIC_ASSERT(sizeof(SoundLoopParams) == 16, "SoundLoopParams is 16 bytes");

/* A block of 32-bit pixels (0xAARRGGBB, rows top-down, width pixels apart)
   handed to the engine, such as an alpha mask: width, height, the pixels and
   their byte size (width x height x 4). The block is its owner's. */
typedef struct TevPixelBuffer {
  int32_t width;
  int32_t height;
  uint32_t* pixels;
  int32_t byteSize;
} TevPixelBuffer;

/* The parameter block of the raster fx effect (effect index 0). */
typedef struct RasterParams {
  uint32_t period;  /* ms for one full cycle of the wave's phase */
  float undulateX;  /* strength of the horizontal displacement at full effect */
  float undulateY;  /* strength of the vertical displacement at full effect */
} RasterParams;
TEV_STATIC_ASSERT(sizeof(RasterParams) == 12, "RasterParams is 12 bytes");

/* What the GPU renderer's device offers: the record at the start of the object
   TevGetCore returns, so a host reads it without knowing the renderer. Set
   when the renderer is made; all zero under the software renderer. */
typedef struct TevDeviceLimits {
  int32_t maxTextureWidth;  /* largest texture side the device takes, in pixels */
  int32_t maxTextureHeight;
  uint32_t textureCaps;     /* TEV_TEXTURECAPS_* bits */
  uint32_t reserved;        /* 0 */
  uint64_t availableTextureMemory; /* bytes free for textures when the device was made; 0 when unknown */
} TevDeviceLimits;
TEV_STATIC_ASSERT(sizeof(TevDeviceLimits) == 24, "TevDeviceLimits is 24 bytes");
TEV_STATIC_ASSERT(offsetof(TevDeviceLimits, availableTextureMemory) == 16,
                  "TevDeviceLimits.availableTextureMemory is at byte 16");

/* textureCaps: texture sides must be powers of two. */
#define TEV_TEXTURECAPS_POW2 0x00000002u

/* TevSetFxEffect, TevReleaseFxEffect, TevGetFxEffectState: the whole picture
   instead of a sprite. */
#define TEV_FX_SCREEN 0x10000000u

#ifdef __cplusplus
}
#endif

#endif /* TEV_TYPES_H */
