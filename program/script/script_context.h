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
// Each command group's block is declared in a header of the group's own
// folder (included below) and grows there; ScriptContext only composes the
// blocks in their stored order, which script_context.cpp asserts. Records
// that are stored in files are written field by field by their own
// serialisers, except where a size is asserted (those are stored byte for
// byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "format/script_format.h"
#include "interface/button_state.h"
#include "interface/gesture_state.h"
#include "interface/player_name_state.h"
#include "interface/select_state.h"
#include "presentation/action_state.h"
#include "presentation/run_state.h"
#include "presentation/screen_effect_state.h"
#include "presentation/sprite_layer_state.h"
#include "script/save_buffer.h"
#include "script/script_thread_state.h"
#include "script/wait_state.h"
#include "shell/settings_block.h"
#include "text/backlog_state.h"
#include "text/glossary_state.h"
#include "text/message_window_state.h"
#include "text/sound_state.h"

namespace adv {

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
