// Finding the start task's data block and the ScriptContext inside it.
#include "script/script_context.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "TEV.h"

namespace adv {
namespace {

// The stored order of the blocks: each member starts right after the one
// before it (at the next offset its alignment allows), so no block can be
// moved, dropped or slipped in between without this failing. The blocks'
// own sizes may grow as their groups are built.
constexpr size_t AlignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }
// Checks that next starts at the first offset after previous that next's alignment allows. For
// example, if previous sits at 8 with size 4 it ends at 12, and for an 8-aligned next AlignUp(12,
// 8) = (12 + 7) / 8 * 8 = 16, so next must sit at 16. Any member slipped in between, or any
// reordering, moves next past that value and the build fails.
#define ADV_ASSERT_FOLLOWS(Record, previous, next)                                                           \
  static_assert(offsetof(Record, next) ==                                                                    \
                    AlignUp(offsetof(Record, previous) + sizeof(Record::previous), alignof(decltype(Record::next))), \
                #Record "::" #next " must follow " #previous)
// Checks that the record's size is last's end rounded up to the record's alignment, so only tail
// padding may follow last. For example, if last ends at 20 in an 8-aligned record, the size must
// be 24.
#define ADV_ASSERT_LAST(Record, last)                                                                          \
  static_assert(sizeof(Record) == AlignUp(offsetof(Record, last) + sizeof(Record::last), alignof(Record)), \
                #Record "::" #last " must be its last member")
// offsetof is only conditionally supported on types that are not standard layout, so this makes
// every offset assertion below well defined.
static_assert(std::is_standard_layout_v<ScriptContext> && std::is_standard_layout_v<StartTaskData>);
// This anchors the chain at offset 0. With standard layout, a pointer to the ScriptContext also
// addresses render.
static_assert(offsetof(ScriptContext, render) == 0);
// Each assertion from here to gestureState ties one member to the one before it. Together with
// render at 0 and the final last-member check, they pin every member's place.
ADV_ASSERT_FOLLOWS(ScriptContext, render, messageWindow);
ADV_ASSERT_FOLLOWS(ScriptContext, messageWindow, saveState);
ADV_ASSERT_FOLLOWS(ScriptContext, saveState, buttonSystem);
ADV_ASSERT_FOLLOWS(ScriptContext, buttonSystem, historyLog);
ADV_ASSERT_FOLLOWS(ScriptContext, historyLog, waitState);
ADV_ASSERT_FOLLOWS(ScriptContext, waitState, soundState);
ADV_ASSERT_FOLLOWS(ScriptContext, soundState, selectState);
ADV_ASSERT_FOLLOWS(ScriptContext, selectState, spriteLayers);
ADV_ASSERT_FOLLOWS(ScriptContext, spriteLayers, layerWindowTable);
ADV_ASSERT_FOLLOWS(ScriptContext, layerWindowTable, tables);
ADV_ASSERT_FOLLOWS(ScriptContext, tables, immediateCell);
ADV_ASSERT_FOLLOWS(ScriptContext, immediateCell, valueStack);
ADV_ASSERT_FOLLOWS(ScriptContext, valueStack, registers);
ADV_ASSERT_FOLLOWS(ScriptContext, registers, userMemory);
ADV_ASSERT_FOLLOWS(ScriptContext, userMemory, tempMemory);
ADV_ASSERT_FOLLOWS(ScriptContext, tempMemory, systemMemory);
ADV_ASSERT_FOLLOWS(ScriptContext, systemMemory, frameBase);
ADV_ASSERT_FOLLOWS(ScriptContext, frameBase, localsTop);
ADV_ASSERT_FOLLOWS(ScriptContext, localsTop, locals);
ADV_ASSERT_FOLLOWS(ScriptContext, locals, debugCells);
ADV_ASSERT_FOLLOWS(ScriptContext, debugCells, valueStackIndex);
ADV_ASSERT_FOLLOWS(ScriptContext, valueStackIndex, resultRegister);
ADV_ASSERT_FOLLOWS(ScriptContext, resultRegister, memoryStack);
ADV_ASSERT_FOLLOWS(ScriptContext, memoryStack, strings);
ADV_ASSERT_FOLLOWS(ScriptContext, strings, openDataFiles);
ADV_ASSERT_FOLLOWS(ScriptContext, openDataFiles, code);
ADV_ASSERT_FOLLOWS(ScriptContext, code, lastInstructionPosition);
ADV_ASSERT_FOLLOWS(ScriptContext, lastInstructionPosition, returnList);
ADV_ASSERT_FOLLOWS(ScriptContext, returnList, layerPriorityValue);
ADV_ASSERT_FOLLOWS(ScriptContext, layerPriorityValue, ctrlCancel);
ADV_ASSERT_FOLLOWS(ScriptContext, ctrlCancel, ctrlCancelCompanion);
ADV_ASSERT_FOLLOWS(ScriptContext, ctrlCancelCompanion, keyPushAccumulator);
ADV_ASSERT_FOLLOWS(ScriptContext, keyPushAccumulator, skipMode);
ADV_ASSERT_FOLLOWS(ScriptContext, skipMode, autoMode);
ADV_ASSERT_FOLLOWS(ScriptContext, autoMode, sceneSkip);
ADV_ASSERT_FOLLOWS(ScriptContext, sceneSkip, sceneSkipWord);
ADV_ASSERT_FOLLOWS(ScriptContext, sceneSkipWord, historySkip);
ADV_ASSERT_FOLLOWS(ScriptContext, historySkip, historySkipTarget);
ADV_ASSERT_FOLLOWS(ScriptContext, historySkipTarget, pendingFramePops);
ADV_ASSERT_FOLLOWS(ScriptContext, pendingFramePops, historyJumpId);
ADV_ASSERT_FOLLOWS(ScriptContext, historyJumpId, savePointMark);
ADV_ASSERT_FOLLOWS(ScriptContext, savePointMark, loadedSystemMemory509);
ADV_ASSERT_FOLLOWS(ScriptContext, loadedSystemMemory509, loadedSystemMemory511);
ADV_ASSERT_FOLLOWS(ScriptContext, loadedSystemMemory511, backlogButtonSettings);
ADV_ASSERT_FOLLOWS(ScriptContext, backlogButtonSettings, runState);
ADV_ASSERT_FOLLOWS(ScriptContext, runState, reservedValue);
ADV_ASSERT_FOLLOWS(ScriptContext, reservedValue, skipKeyCapture);
ADV_ASSERT_FOLLOWS(ScriptContext, skipKeyCapture, skipKeyCapturedBits);
ADV_ASSERT_FOLLOWS(ScriptContext, skipKeyCapturedBits, effectState);
ADV_ASSERT_FOLLOWS(ScriptContext, effectState, actionState);
ADV_ASSERT_FOLLOWS(ScriptContext, actionState, scriptThread);
ADV_ASSERT_FOLLOWS(ScriptContext, scriptThread, playerNameState);
ADV_ASSERT_FOLLOWS(ScriptContext, playerNameState, movieWait);
ADV_ASSERT_FOLLOWS(ScriptContext, movieWait, runBlockOpen);
ADV_ASSERT_FOLLOWS(ScriptContext, runBlockOpen, runBlockReserved);
ADV_ASSERT_FOLLOWS(ScriptContext, runBlockReserved, messagePosted);
ADV_ASSERT_FOLLOWS(ScriptContext, messagePosted, messageHandlerLabel);
ADV_ASSERT_FOLLOWS(ScriptContext, messageHandlerLabel, messageSlots);
ADV_ASSERT_FOLLOWS(ScriptContext, messageSlots, tipsTable);
ADV_ASSERT_FOLLOWS(ScriptContext, tipsTable, gestureState);
ADV_ASSERT_LAST(ScriptContext, gestureState);

// The settings block is the first 816 bytes of the start task's data.
static_assert(offsetof(StartTaskData, settings) == 0 && offsetof(StartTaskData, voiceCheck) == 816);
// Because settings sits at 0 and voiceCheck at 816, this holds only while the settings block's
// size, rounded up to 4, is exactly 816. Growing it fails the build.
ADV_ASSERT_FOLLOWS(StartTaskData, settings, voiceCheck);
ADV_ASSERT_FOLLOWS(StartTaskData, voiceCheck, context);
ADV_ASSERT_FOLLOWS(StartTaskData, context, accessList);
ADV_ASSERT_FOLLOWS(StartTaskData, accessList, accessBitmap);
ADV_ASSERT_FOLLOWS(StartTaskData, accessBitmap, readFlagBitmap);
ADV_ASSERT_FOLLOWS(StartTaskData, readFlagBitmap, accessBitmapLength);
ADV_ASSERT_FOLLOWS(StartTaskData, accessBitmapLength, readFlagBitmapLength);
ADV_ASSERT_LAST(StartTaskData, readFlagBitmapLength);
#undef ADV_ASSERT_FOLLOWS
#undef ADV_ASSERT_LAST

// Set by tests, fuzz targets and benchmarks that run without the scheduler.
std::atomic<StartTaskData*> g_installedBlock{nullptr};

}  // namespace

// An installed block takes precedence over the scheduler's default task data. When neither exists,
// the result is null.
StartTaskData* AdvGetStartTaskData() {
  // The acquire load pairs with the release store in AdvSetStartTaskData. A thread that sees the
  // pointer also sees whatever was written into the block before it was installed.
  if (StartTaskData* block = g_installedBlock.load(std::memory_order_acquire)) return block;
  // The start task makes itself the default task, so a null task finds it.
  return static_cast<StartTaskData*>(TevTaskGetTaskData(nullptr));
}

ScriptContext* AdvGetScriptContext() {
  StartTaskData* block = AdvGetStartTaskData();
  // Returns the address of the member inside the block, or null when there is no block.
  return block ? &block->context : nullptr;
}

// The release store publishes the block's contents to readers that load it with acquire. Null
// sends later lookups back to the default task.
void AdvSetStartTaskData(StartTaskData* block) { g_installedBlock.store(block, std::memory_order_release); }

}  // namespace adv
