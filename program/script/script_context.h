// The start task's data block (StartTaskData) and the interpreter's whole
// state inside it (ScriptContext): the loaded script (ScriptCode), its tables
// (ScriptTables), the value stack, registers, memories, locals, memory stack,
// string registers and return list, and the state blocks of every command
// group, in their fixed order.
//
// There is exactly one ScriptContext in the process. It lives in the start
// task's data block, which the engine's task scheduler allocates zero-filled
// and frees; every part of the program reaches it through
// AdvGetScriptContext(). All-zero bytes are a valid initial state for every
// record here, so nothing in this file has a constructor.
//
// Threads: the game thread uses the context (the start task's step and every
// command); in work-thread mode the engine work thread runs one instruction at
// a time inside the render lock while the game thread's script tick does
// nothing. Nothing here locks by itself.
//
// Blocks of command groups that are not built yet are named placeholder records
// here; each is filled in by the code of its group. Records that are stored in
// files are written field by field by their own serialisers, except where a
// size is asserted below (those are stored byte for byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "format/script_format.h"

namespace adv {

// ---- Blocks of other command groups (placeholders until their code exists) ----

// One name colour of the message window (text_set_color), 48 bytes.
struct NameColour {
  int32_t used;
  int32_t textColour;
  int32_t effectColour;
  int32_t nameLength;
  char name[32];
};
static_assert(sizeof(NameColour) == 48);

// The persistent settings block: the first 816 bytes of the start task's data
// and of "system.dat" after its version word, stored byte for byte
// (little-endian, no padding). Defaults in system_files.cpp.
struct SettingsBlock {
  uint32_t buildStamp;          // stamp of the "Script.src" the data belongs to
  int32_t allMosaicThumbnails;  // every thumbnail as a mosaic
  int32_t windowMode;           // 1 full screen, 0 window; refreshed before every write
  int32_t unreadSkip;           // skipping of unread text allowed
  int32_t effectsOn;            // screen effects switched on
  int32_t aspectPositioning;    // aspect positioning of layer objects on
  int32_t newestSaveSlot;       // -1 none
  int32_t autoModeWait;         // 0 to 100
  int32_t textSpeed;            // 0 to 100
  int32_t cursorAutoHideTime;   // milliseconds, 0 = off
  int32_t messageWindowBase;    // kept by text_set_base, -1 none
  int32_t messageWindowAlpha;   // kept by text_window_set_alpha, -1 none
  NameColour nameColours[16];
};
static_assert(sizeof(SettingsBlock) == 816);
static_assert(offsetof(SettingsBlock, windowMode) == 8);
static_assert(offsetof(SettingsBlock, effectsOn) == 16);
static_assert(offsetof(SettingsBlock, cursorAutoHideTime) == 36);
static_assert(offsetof(SettingsBlock, nameColours) == 48);

struct MessageWindow {};    // the message window and its text state
// Snapshots and save buffers (ends with the 4096-byte save text). Only the
// state buffer and its two positions exist so far, as the block owners'
// reads and writes need them.
struct SaveState {
  uint8_t* stateBuffer;  // SaveBufferSize bytes, or null
  int32_t position;      // write length while writing, read position while reading
  int32_t loadedLength;  // valid bytes to read
};
struct ButtonGroup {};      // one of the 16 button groups
struct HistoryLog {};       // the backlog: its words and 128 HistoryEntry records
struct SoundState {};       // music, sound effects, voices and their settings
struct SelectState {};      // the choice menu
struct EffectState {};      // screen effects (shake, flash, snow, petals, raster)
struct ActionState {};      // the 16 action sets, their pushed copy and sync words
struct PlayerNameState {};  // the player-name entry box
struct TipsTable {};        // glossary words recorded from message text
struct GestureState {};     // gesture labels and the last gesture record

// One system-button slot: a fixed input bound to a script label.
struct SystemButtonSlot {
  int32_t bInit;      // 1 while the slot is bound
  int32_t bEnable;    // 1 while the slot may react
  int32_t dwKeyMask;  // 0xFFFFFFFF: held keys trigger too
  int32_t nJump;      // code offset of the slot's label, 0 = none
};
static_assert(sizeof(SystemButtonSlot) == 16);

// The button record: reaction mode, input dead time, run-skip flag, the 16
// button groups and the 32 system-button slots.
struct ButtonSystem {
  int32_t nMode;
  uint32_t dwInvalidStart;
  uint32_t dwInvalidTime;
  int32_t bRunSkip;
  ButtonGroup groups[16];
  SystemButtonSlot systemButtons[32];
};

// ---- Sprite layers ----

struct LayerObject;    // the record between a script image and its sprite (presentation/layer_object.h)
struct LayerTextList;  // the texts drawn into a layer (presentation/sprite_layer.h)

// One of a layer's eight slots: a child link (type bit 28) or a recorded
// pixel operation (type 1-13) that a load replays. Stored in save files byte
// for byte; 0 in the type word marks a free slot.
struct LayerSlot {
  uint32_t type;
  int32_t otherLayer;  // the child layer of a link, the source layer of an operation
  int32_t params[8];
  char fileName[32];
  int32_t unused[2];
};
static_assert(sizeof(LayerSlot) == 80);
static_assert(offsetof(LayerSlot, fileName) == 40);

// One of the 128 script layers (index = layer number). The pointers and
// handles live only in memory; what a save keeps of a layer is written field
// by field (AdvGraphicSave).
struct SpriteLayer {
  LayerObject* object;  // pool record 16 + layer, null while the layer is empty
  uint32_t fxSlot;      // its per-layer raster effect, 0 none
  int32_t freeValue;    // the script's own value (sp_set_value)
  uint32_t flags;       // LayerFlag bits (presentation/sprite_layer.h)
  int32_t transitionState;  // 0 none, 1 cleared by a transition, 2 a show transition queued or running
  int32_t copyFlag;         // 1 while the image has been handed to oldSprite
  TransitionHandle* transitionHandle;  // made on first use
  SpriteRecord* newSprite;  // revealed by the transition
  SpriteRecord* oldSprite;  // covered by it; the engine releases it at the end
  int32_t transitionKind;
  int32_t transitionTime;  // handed to the engine only by a run without waiting
  int32_t shakeMode;       // 0 vertical, 1 horizontal, 2 both
  int32_t shakeAmplitude;  // pixels
  int32_t shakeDuration;   // ms, -1 endless
  uint32_t shakeStart;     // frame clock
  int32_t movieLoop;       // loop flag for a movie image that is restored
  LayerSlot slots[8];
  LayerTextList* textList;  // null while the layer has no texts
};

// One slot of the window-layer table: the speaker-portrait layers shown and
// hidden with the message window.
struct WindowLayerSlot {
  int32_t layer;           // -1 none
  int32_t priorityOffset;  // -134 times the level given to face_init
  int32_t x;
  int32_t y;
};
// Stored in save files byte for byte (128 bytes).
struct WindowLayerTable {
  WindowLayerSlot slots[8];
};
static_assert(sizeof(WindowLayerTable) == 128);

// The wait commands' state, nine words.
struct WaitState {
  int32_t start;
  int32_t duration;  // 0 no wait runs, -1 endless
  int32_t syncSpan;
  int32_t syncMark;
  int32_t pushedFlag;
  int32_t pushedStart;
  int32_t pushedDuration;
  int32_t skippable;
  int32_t cleared;
};
static_assert(sizeof(WaitState) == 36);

// The run command's deferred state, five words: the run that closes an open
// run_stack block.
struct RunState {
  int32_t deferredKind;  // 0 none, 1 a run, 2 a run_no_wait
  int32_t type;          // the deferred run's arguments
  int32_t time;
  int32_t skipMode;
  int32_t reserved;
};
static_assert(sizeof(RunState) == 20);

// The script thread: five words, saved as 20 bytes in every snapshot.
struct ScriptThread {
  int32_t created;
  int32_t enabled;
  int32_t activeDepth;
  int32_t entryOffset;  // a label offset
  int32_t labelNumber;
};
static_assert(sizeof(ScriptThread) == 20);

// ---- The interpreter's own records ----

// The loaded script.
struct ScriptCode {
  uint8_t* code;          // the whole "Script.src" image (counted block)
  uint32_t codeSize;      // bytes
  uint32_t pc;            // byte offset of the next word
  uint32_t labelBase;     // always 12: label offsets count from here
  uint32_t startOffset;   // first instruction, from the start of the file
  uint32_t currentCommand;  // last word fetched as an instruction, or the CommandCode of the last op_call
  int32_t lastProcessLabel;  // label offset run when the start task ends; 0 = none
  // running and workThreadMode hand the interpreter between the game thread
  // and the work thread: they are only read and written through
  // std::atomic_ref (acquire/release) by the interpreter loop (script_loop.cpp).
  int32_t running;        // 1 while an interpreter loop runs
  int32_t yield;          // ends the loop for this frame
  int32_t workThreadMode;  // 1 while the interpreter runs on the engine work thread
  uint32_t scriptPoints[ScriptPointCount];  // PCs at which the loop stops
  int32_t scriptPointCount;
};

// The four table files, whole (header included), in the order of TableFile.
struct ScriptTables {
  uint8_t* buffer[TableFileCount];  // counted blocks
  uint32_t size[TableFileCount];
};

// The memory stack: up to 32 saved copies of TempMemory words 0-255. Saved
// whole in every snapshot (32,772 bytes).
struct MemoryStack {
  int32_t count;  // 0 to 32; every level at or above it is zero
  int32_t levels[MemoryStackLevels][MemoryStackLevelWords];
};
static_assert(sizeof(MemoryStack) == 32772);

// The ring position and the 16 string registers, saved byte for byte in every
// snapshot (32,756 bytes).
struct StringRegisterBlock {
  uint32_t ringPosition;
  char registers[StringRegisterCount][StringRegisterSize];  // NUL-terminated
};
static_assert(sizeof(StringRegisterBlock) == 32756);
static_assert(offsetof(StringRegisterBlock, registers) == 4);

// A return entry on the return list: the code offset to return to and the
// kind of call. Allocated zeroed with TevMemoryAlloc (8 bytes).
struct DataEntry {
  uint32_t value;
  uint32_t kind;
};
static_assert(sizeof(DataEntry) == 8);

enum DataEntryKind : uint32_t {
  ReturnPlain = 0,    // gosub, lpush, text and button-leave jumps
  ReturnButton = 1,   // button or system-button jump
  ReturnHandler = 2,  // script message handler, voice call, last process
  ReturnThread = 3,   // script-thread call
};

// A display operation queued by a command and executed, in queue order, by
// the next run. Allocated zeroed with TevMemoryAlloc (44 bytes); parameters a
// code does not use are 0. A sprite handle does not fit one 32-bit word: the
// codes that carry one (0x030005, 0x03002e, 0x03002f) keep it in p1 and p2
// (low and high half) and their visible flag in p3; build and read them only
// through AdvLayerOpSprite and AdvLayerOpSpriteOf (presentation/run_queue.h).
struct PendingLayerOp {
  uint32_t code;        // the CommandCode of the operation
  uint32_t params[10];  // p1 to p10, by code
};
static_assert(sizeof(PendingLayerOp) == 44);

// List ids on the return list.
enum ReturnListId : int32_t {
  ListLayerOp = 1,       // PendingLayerOp records, appended, run in order
  ListReturn = 2,        // DataEntry return entries, pushed at the front
  ListThreadReturn = 3,  // DataEntry entries of the script-thread return
};

// The interpreter's state and the state blocks of the command groups.
struct ScriptContext {
  TevRender* render;  // the render object, created at script load
  MessageWindow messageWindow;
  SaveState saveState;
  ButtonSystem buttonSystem;
  HistoryLog historyLog;
  WaitState waitState;
  SoundState soundState;
  SelectState selectState;
  SpriteLayer spriteLayers[128];
  WindowLayerTable layerWindowTable;
  ScriptTables tables;
  int32_t immediateCell;  // immediate operands are copied here
  int32_t valueStack[ValueStackSize];
  int32_t registers[RegisterCount];
  int32_t userMemory[UserMemorySize];      // saved first in every save file
  int32_t tempMemory[TempMemorySize];      // scratch; words 0-255 form the memory stack's unit
  int32_t systemMemory[SystemMemorySize];  // kept in "system.dat"
  int32_t frameBase;
  int32_t localsTop;
  int32_t locals[LocalsSize];
  // Handed to the debug windows at load: UserMemory, TempMemory,
  // SystemMemory, the frame base and the locals top.
  int32_t* debugCells[5];
  int32_t valueStackIndex;  // the number of values on the stack
  uint32_t resultRegister;  // the register op_call named
  MemoryStack memoryStack;
  StringRegisterBlock strings;
  TevList* openDataFiles;
  ScriptCode code;
  uint32_t lastInstructionPosition;  // the PC before the current instruction
  TevList* returnList;               // DataEntry and PendingLayerOp records
  int32_t layerPriorityValue;
  int32_t ctrlCancel;
  int32_t ctrlCancelCompanion;
  uint32_t keyPushAccumulator;  // InputKeyMask bits pushed since the last clear
  int32_t skipMode;             // a byte in an i32
  int32_t autoMode;
  int32_t sceneSkip;
  int32_t sceneSkipWord;
  int32_t historySkip;
  int32_t historySkipTarget;
  int32_t pendingFramePops;  // set by lpop, consumed by ret
  int32_t historyJumpId;
  int32_t savePointMark[2];
  int32_t loadedSystemMemory509;
  int32_t loadedSystemMemory511;
  int32_t backlogButtonSettings[4];  // face-button and line-button settings
  RunState runState;
  int32_t reservedValue;  // written by set_reserved_value, read by nothing
  int32_t skipKeyCapture;
  int32_t skipKeyCapturedBits;
  EffectState effectState;
  ActionState actionState;
  ScriptThread scriptThread;
  PlayerNameState playerNameState;
  int32_t movieWait;
  int32_t runBlockOpen;  // 1 while a run_stack block is open (a byte in an i32)
  int32_t runBlockReserved;
  int32_t messagePosted;
  int32_t messageHandlerLabel;
  int32_t messageSlots[8][2];  // {pending, parameter}
  TipsTable tipsTable;
  GestureState gestureState;
};

// The start task's one data block.
struct StartTaskData {
  SettingsBlock settings;
  int32_t voiceCheck;  // switched by voice_check_enable
  ScriptContext context;
  TevList* accessList;      // AccessEntry records of files File.dat does not name
  uint8_t* accessBitmap;    // 2 bits (AccessState) per File.dat record
  uint8_t* readFlagBitmap;  // 1 bit per Text.dat text id
  uint32_t accessBitmapLength;    // bytes
  uint32_t readFlagBitmapLength;  // bytes
};
static_assert(offsetof(StartTaskData, settings) == 0);

// The start task's data block: the engine's default task data, or the block
// installed with AdvSetStartTaskData. Null before the start task exists.
StartTaskData* AdvGetStartTaskData();
// The ScriptContext inside it, or null.
ScriptContext* AdvGetScriptContext();
// Makes block the start task's data block for code that runs the interpreter
// without the engine's task scheduler (tests, fuzz targets, benchmarks); null
// goes back to the scheduler's default task data.
void AdvSetStartTaskData(StartTaskData* block);

}  // namespace adv
