// The interpreter loop on the translated script against the checked loop: each
// script of the table, well formed or not, runs the same frames once through
// each loop from the same start, and everything the interpreter leaves behind
// must agree: the whole ScriptContext (its pointers aside), the return list,
// the advance words of the text code, the context id, the frame hook, the
// engine's end request, the results of the runs and every logged line.
#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>

#include "script/decoded_script.h"
#include "script/script_loop_fixture.h"
#include "support/frame_input.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

// Declared ahead so that DifferentialCase's setup can take the fixture by reference before the
// class is defined.
class ScriptLoopDifferentialTest;

// One script for both loops: its source, how many frames to run, whether to call AdvScriptRun
// directly, bytes to add after the assembled code, and a setup to run once the script is
// installed.
struct DifferentialCase {
  const char* name;
  std::string source;
  // Frames to run; cases that must get past their waits ask for more.
  int frames = 3;
  // Runs AdvScriptRun directly instead of the whole script tick.
  bool direct = false;
  // Lets a case end the code in a cut-off instruction or a partial word, which the assembler does
  // not emit.
  std::vector<uint8_t> tail = {};  // bytes appended to the assembled code
  // Called after Install and before the first frame, to set script points, skip state, frame input
  // or record callbacks.
  std::function<void(ScriptLoopDifferentialTest&)> setup = nullptr;
};

// Makes gtest print the case's name instead of the bytes of the struct.
void PrintTo(const DifferentialCase& c, std::ostream* os) { *os << c.name; }

// Everything a run leaves behind.
struct Outcome {
  // Compared byte by byte; the first byte that differs is named with FieldAt.
  std::vector<uint8_t> context;  // ScriptContext bytes, its pointers cleared
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> returnList;  // id and block of every node
  // Globals outside the context that commands and the advance code change.
  int32_t clickSkipAllowed = 0, clickSkipBits = 0, clickSkipEnable = 0;
  uint8_t textDone[2] = {};
  int32_t contextId = 0;
  // Compared as a pointer: both runs must end with the same hook function, or with none.
  adv::ScriptFrameHook hook = nullptr;
  int32_t systemEnd = 0;
  // Return values of AdvScriptRun, filled only in direct cases and left empty otherwise.
  std::vector<int32_t> results;
  std::string log;
};

// The pointers of ScriptContext: allocations that differ between two runs.
struct Field {
  const char* name;
  size_t offset;
  size_t size;
};
// Zeroed in both outcomes before they are compared, because each field holds an address that the
// fresh set-up hands out anew.
const Field Pointers[] = {
    {"render", offsetof(adv::ScriptContext, render), sizeof(void*)},
    {"tables.buffer", offsetof(adv::ScriptContext, tables.buffer), sizeof(adv::ScriptTables::buffer)},
    {"debugCells", offsetof(adv::ScriptContext, debugCells), sizeof(adv::ScriptContext::debugCells)},
    {"openDataFiles", offsetof(adv::ScriptContext, openDataFiles), sizeof(void*)},
    {"code.code", offsetof(adv::ScriptContext, code.code), sizeof(void*)},
    {"returnList", offsetof(adv::ScriptContext, returnList), sizeof(void*)},
};

// Names the interpreter field at a byte offset, for a readable failure.
std::string FieldAt(size_t offset) {
  // Coarse ranges only; an offset outside all of them is reported by its number.
  const Field fields[] = {
      {"immediateCell", offsetof(adv::ScriptContext, immediateCell), 4},
      {"valueStack", offsetof(adv::ScriptContext, valueStack), sizeof(adv::ScriptContext::valueStack)},
      {"registers", offsetof(adv::ScriptContext, registers), sizeof(adv::ScriptContext::registers)},
      {"userMemory", offsetof(adv::ScriptContext, userMemory), sizeof(adv::ScriptContext::userMemory)},
      {"tempMemory", offsetof(adv::ScriptContext, tempMemory), sizeof(adv::ScriptContext::tempMemory)},
      {"systemMemory", offsetof(adv::ScriptContext, systemMemory), sizeof(adv::ScriptContext::systemMemory)},
      {"locals", offsetof(adv::ScriptContext, locals), sizeof(adv::ScriptContext::locals)},
      {"code", offsetof(adv::ScriptContext, code), sizeof(adv::ScriptCode)},
  };
  // The first range that holds the offset names it, together with the offset inside it, such as
  // "userMemory +12".
  for (const Field& field : fields)
    if (offset >= field.offset && offset < field.offset + field.size)
      return std::string(field.name) + " +" + std::to_string(offset - field.offset);
  return "offset " + std::to_string(offset);
}

// Counts its calls in register 200, so a hook called one more time in one loop shows up as a
// context difference.
void CountHook(adv::ScriptContext* ctx) { ++ctx->registers[200]; }

class ScriptLoopDifferentialTest : public ScriptLoopTest, public ::testing::WithParamInterface<DifferentialCase> {
 public:
  // Lets a case's setup reach the fixture's context.
  adv::ScriptContext* Context() { return ctx_; }
  // Stores the callback in s_record. The cases that set it expect it to run from inside a command
  // during the frames and to change state the loop must notice.
  void OnRecord(std::function<void(adv::ScriptContext*)> record) { s_record = std::move(record); }
  void OnRecordTwo(std::function<void(adv::ScriptContext*)> record) { s_recordTwo = std::move(record); }
  // Installs the script again from its files (a new code block).
  void Reinstall() { Install(files_); }

 protected:
  // Sets the translated loop back, so a test that ends after the checked run does not leave the
  // checked loop selected.
  void TearDown() override {
    adv::AdvScriptLoopKindSet(adv::ScriptLoopKind::PreDecoded);
    ScriptLoopTest::TearDown();
  }

  // Assembles the case's source, installs it with the tail, runs its frames under a log capture
  // and collects everything left behind. The loop kind is set before anything is installed or run.
  Outcome Run(const DifferentialCase& c, adv::ScriptLoopKind kind) {
    Outcome outcome;
    adv::AdvScriptLoopKindSet(kind);
    scriptasm::AssembleOptions options;
    options.checkCalls = checkCalls_;
    scriptasm::AssembleResult assembled = scriptasm::Assemble(c.source, options);
    // Reports the assembler's errors and returns an empty outcome; the test stops on HasFailure
    // before comparing anything.
    if (!assembled.ok) {
      ADD_FAILURE() << assembled.errors;
      return outcome;
    }
    files_ = assembled.files;
    // The tail goes after the code as assembled, past every label.
    files_.script.insert(files_.script.end(), c.tail.begin(), c.tail.end());
    Install(files_);
    // Install may have recorded a failure, and running on would compare a script that never
    // loaded.
    if (HasFailure()) return outcome;
    if (c.setup) c.setup(*this);

    DebugOutputCapture capture;
    // A direct case calls AdvScriptRun once per frame and keeps its result; any other case runs
    // the fixture's whole script tick.
    for (int frame = 0; frame < c.frames; ++frame) {
      if (c.direct) {
        outcome.results.push_back(adv::AdvScriptRun(ctx_));
      } else {
        Frame();
      }
    }
    // Without the lines of parts not built yet: each is logged once per process.
    std::istringstream lines(capture.text());
    for (std::string line; std::getline(lines, line);)
      if (line.find(": not available yet") == std::string::npos) outcome.log += line + "\n";

    // The context is copied whole, then its pointer fields are cleared.
    outcome.context.resize(sizeof(adv::ScriptContext));
    std::memcpy(outcome.context.data(), ctx_, sizeof(adv::ScriptContext));
    for (const Field& pointer : Pointers) std::memset(outcome.context.data() + pointer.offset, 0, pointer.size);
    // The walk starts at the head's next node, so the head itself is not compared. Each node's
    // block is read as a PendingLayerOp for the layer-op id and as a DataEntry otherwise.
    for (TevListNode* node = ctx_->returnList ? ctx_->returnList->next : nullptr; node; node = node->next) {
      size_t size = node->id == adv::ListLayerOp ? sizeof(adv::PendingLayerOp) : sizeof(adv::DataEntry);
      const auto* block = reinterpret_cast<const uint8_t*>(node->data);
      outcome.returnList.emplace_back(node->id, std::vector<uint8_t>(block, block + size));
    }
    outcome.clickSkipAllowed = adv::ClickSkipAllowed;
    outcome.clickSkipBits = adv::ClickSkipBits;
    outcome.clickSkipEnable = adv::ClickSkipEnable;
    outcome.textDone[0] = adv::TextDoneFlags[0];
    outcome.textDone[1] = adv::TextDoneFlags[1];
    outcome.contextId = adv::AdvScriptContextIdGet();
    outcome.hook = adv::AdvScriptFrameHookGet();
    // Whether the engine was asked to end.
    outcome.systemEnd = IsSystemEnd();
    return outcome;
  }
};

// Runs the checked loop first, then the translated loop from a fresh set-up, and compares each
// part of the two outcomes.
TEST_P(ScriptLoopDifferentialTest, TranslatedLoopLeavesWhatTheCheckedLoopLeaves) {
  const DifferentialCase& c = GetParam();
  Outcome checked = Run(c, adv::ScriptLoopKind::Checked);
  ASSERT_FALSE(HasFailure());
  // A fresh start: the engine state, the clock, the context and the globals.
  TearDown();
  SetUp();
  Outcome translated = Run(c, adv::ScriptLoopKind::PreDecoded);
  ASSERT_FALSE(HasFailure());

  EXPECT_EQ(translated.log, checked.log);
  EXPECT_EQ(translated.results, checked.results);
  ASSERT_EQ(translated.context.size(), checked.context.size());
  // Stops at the first differing byte, giving one failure that names the field instead of one
  // failure per byte.
  for (size_t i = 0; i < checked.context.size(); ++i) {
    if (translated.context[i] != checked.context[i]) {
      ADD_FAILURE() << "ScriptContext differs first at " << FieldAt(i);
      break;
    }
  }
  // The ids and block bytes of every node, in list order.
  EXPECT_EQ(translated.returnList, checked.returnList);
  EXPECT_EQ(translated.clickSkipAllowed, checked.clickSkipAllowed);
  EXPECT_EQ(translated.clickSkipBits, checked.clickSkipBits);
  EXPECT_EQ(translated.clickSkipEnable, checked.clickSkipEnable);
  EXPECT_EQ(translated.textDone[0], checked.textDone[0]);
  EXPECT_EQ(translated.textDone[1], checked.textDone[1]);
  EXPECT_EQ(translated.contextId, checked.contextId);
  EXPECT_EQ(translated.hook, checked.hook);
  EXPECT_EQ(translated.systemEnd, checked.systemEnd);
}

// A counting loop (r1 from 0 to 40) whose labels end in tag.
std::string CountingLoopTagged(const std::string& tag) {
  // r1 counts up: each pass adds 1, copies r1 to r2, sets r2 to whether it is below 40, and leaves
  // when r2 is 0. At r1 = 40 the test gives 0, so the loop ends after 40 passes. The tag lets two
  // copies share one script without their labels clashing.
  return "    mov r1, 0\n"
         "top" + tag + ":\n"
         "    add r1, 1\n"
         "    mov r2, r1\n"
         "    lt r2, 40\n"
         "    jz out" + tag + ", r2\n"
         "    jmp top" + tag + "\n"
         "out" + tag + ":\n";
}
// The untagged copy, with labels top and out.
const std::string CountingLoop = CountingLoopTagged("");

// Each entry gives a name, the source and the frame count, then direct, tail and setup where a
// case needs them. The sources cover division by zero, 0x80000000 / -1, shifts beyond 31, each
// operand kind, pops on an empty stack and 66 pushes, waits, failing commands, script points,
// scene and history skips, jumps to odd or far offsets, and code cut off mid-instruction.
const DifferentialCase Cases[] = {
    {"arithmetic", R"(
        mov r1, 7
        mov r2, -3
        add r1, r2
        sub r1, 100
        mul r2, r1
        div r1, 0
        div r2, 5
        mod r2, -4
        mod r1, 0
        and r1, 0xFF
        or r1, r2
        xor r2, r1
        shl r1, 33
        shr r2, 1
        eq r3, r1
        ne r4, r2
        le r5, 3
        ge r6, r5
        lt r7, r6
        gt r8, 0
        lor r9, r8
        land r10, r9
        mov stack[3], r1
        add framebase, stack[3]
        mov r11, framebase
        not r11
        neg r12
        not r1
        neg r2
        add 5, 6
        mov r13, 0x80000000
        div r13, -1
        mov r14, 0x80000000
        mod r14, -1
        sub r15, r13
        mul r15, r15
        shr r13, 31
        shl r2, -1
    )", 1},
    {"operand_kinds", R"(
        .mem table: 100, 101, 102, 103
        .mem indirect: 0x00020000
        mov r1, 3
        mov user[r1], 31
        mov sys[r1], user[r1]
        mov temp[r1], 33
        mov framebase, 10
        mov temp[r1 + 1], temp[r1]
        mov r2, 1
        add mem[r2 + table], 5
        mov r10, mem[r2 + table]
        mov r11, memi[r2 + indirect]
        push 5
        push 6
        mov r12, stack[0]
        mov stack[1], 60
        pop r13
        push 70
        push 71
        enter 2
        pop r0
        mov r14, local[1]
        add local[2], r14
        leave 2
        mov r5, 5000
        mov user[r5], 1
        add r6, sys[r5]
        mov r7, -1
        mov temp[r7], 2
        ; registers beyond the game's (r300, r255, r999) as operand words:
        ; the assembler refuses them by name
        mov raw(0x4000012C), 1
        add r8, raw(0x4000012C)
        add stack[70], 2
        not 300
        add raw(0x400000FF), 1
        mov r9, raw(0x400000FF)
        not 255
        push raw(0x400000FF)
        pop raw(0x400000FF)
        neg 999
        push raw(0x4000012C)
        pop raw(0x4000012C)
        pop 7
        push framebase
        pop framebase
    )", 1},
    {"loops_calls_and_labels", CountingLoop + R"(
        mov r1, 0
again:
        add r1, 1
        gosub sub
        mov r2, r1
        ge r2, 10
        jz again, r2
        jz skip, 1
        jz skip, 0
        mov r5, 99
skip:
        mov r6, sub
        mov r7, 0
        jz after, r7
        mov r8, 1
after:
        end
sub:
        add r3, r1
        push r3
        pop r4
        ret
    )", 2},
    {"value_stack_edges", R"(
        pop r1
        pop stack[2]
        mov r2, 0
fill:
        push r2
        add r2, 1
        mov r3, r2
        lt r3, 66
        jz done, r3
        jmp fill
done:
        pop r4
        push stack[63]
        push 1
    )", 1},
    {"waits_and_failing_commands", R"(
        push 5
        wait(3)
        add r1, 1
        wait_frame()
        add r1, 1
        wait_click()
        call 0x110000, r0
        mov r2, 6
        wait_frame()
    )" + CountingLoop, 7},
    {"script_point_from_a_command", R"(
        add r1, 1
        wait_sync_begin()
        add r1, 1
        wait_frame()
        add r1, 1
    )", 4},
    // The loop's lt at 48 is a script point: the loop stops before it every frame.
    {"script_point_inside_a_loop", CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       // The loop's instructions lie 12 bytes apart: lt at 48, jz at 60, jmp at 72.
       t.Context()->code.scriptPoints[0] = 48;
       t.Context()->code.scriptPointCount = 1;
     }},
    // The loop's jz at 60 follows its lt, which runs joined with it: the
    // loop still stops before the jz.
    {"script_point_on_the_branch_after_a_test", CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->code.scriptPoints[0] = 60;
       t.Context()->code.scriptPointCount = 1;
     }},
    // The loop's jmp at 72 follows its jz, which runs it at once where
    // nothing stops there: the loop still stops before the jmp.
    {"script_point_on_the_back_edge_after_a_branch", CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->code.scriptPoints[0] = 72;
       t.Context()->code.scriptPointCount = 1;
     }},
    {"script_point_between_words", CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       // 50 is two bytes into the lt at 48, not the start of any instruction.
       t.Context()->code.scriptPoints[0] = 50;
       t.Context()->code.scriptPointCount = 1;
     }},
    {"script_point_count_damaged", CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       // The point sits in slot 31 while the count says 33; both loops must do the same with such
       // a count.
       t.Context()->code.scriptPoints[32 - 1] = 48;
       t.Context()->code.scriptPointCount = 33;
     }},
    {"scene_skip_ignores_yields", "wait(1000)\n mov r1, 1\n wait_frame()\n mov r2, 2\n" + CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) { t.Context()->sceneSkip = 1; }},
    // wait_frame yields during the scene skip; the point stops the loop right after it.
    {"ignored_yield_then_script_point", "wait_frame()\n mov r1, 1\n mov r2, 2", 2, true, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->sceneSkip = 1;
       t.Context()->code.scriptPoints[0] = 24;
       t.Context()->code.scriptPointCount = 1;
     }},
    {"ignored_yield_then_an_instruction_then_script_point", "wait_frame()\n mov r1, 1\n mov r2, 2", 2, true, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->sceneSkip = 1;
       // 36 is one 12-byte mov past the point at 24, so one instruction runs between the ignored
       // yield and the stop.
       t.Context()->code.scriptPoints[0] = 36;
       t.Context()->code.scriptPointCount = 1;
     }},
    {"history_skip_on_an_instruction", "mov r1, 1\n wait_frame()\n mov r2, 2\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       // 72 starts an instruction: it lies 12 bytes before the loop's lt at 84.
       t.Context()->historySkipTarget = 72;
     }},
    {"history_skip_inside_an_instruction", "mov r1, 1\n wait_frame()\n mov r2, 2\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       // 77 is five bytes into the instruction at 72.
       t.Context()->historySkipTarget = 77;
     }},
    // The window [76, 88) holds the lt at 84, 8 bytes in.
    {"history_skip_before_an_instruction", "mov r1, 1\n wait_frame()\n mov r2, 2\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       t.Context()->historySkipTarget = 76;
     }},
    // The window [90, 102) holds the loop's jz at 96, after the lt at 84
    // that runs joined with it.
    {"history_skip_on_the_branch_after_a_test", "mov r1, 1\n wait_frame()\n mov r2, 2\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       t.Context()->historySkipTarget = 90;
     }},
    {"history_skip_wrapping", CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       // A negative target, the case the name calls wrapping; both loops must treat it alike.
       t.Context()->historySkipTarget = -4;
     }},
    {"history_skip_unreached", "wait_frame()\n" + CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.Context()->historySkip = 1;
       // Far past the end of the code, so the target is never reached in these frames.
       t.Context()->historySkipTarget = 0x7FFFFF00;
     }},
    {"frame_hook_set_by_a_command", "add r1, 1\n wait_clear()\n add r1, 1\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) { t.OnRecord([](adv::ScriptContext*) { adv::AdvScriptFrameHookSet(CountHook); }); }},
    {"frame_hook_set_during_a_fast_forward", "add r1, 1\n wait_clear()\n add r1, 1\n" + CountingLoop, 2, true, {},
     [](ScriptLoopDifferentialTest& t) {
       // With direct runs and the scene skip on, the hook is set while yields are being ignored.
       t.Context()->sceneSkip = 1;
       t.OnRecord([](adv::ScriptContext*) { adv::AdvScriptFrameHookSet(CountHook); });
     }},
    {"skip_changed_by_commands", R"(
        wait_clear()
        wait_frame()
        add r1, 1
        wait_click_no_anim()
        wait_frame()
        add r1, 1
    )" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       // One callback turns the scene skip on and the other turns it off, so the skip changes
       // twice from inside commands during the run.
       t.OnRecord([](adv::ScriptContext* ctx) { ctx->sceneSkip = 1; });
       t.OnRecordTwo([](adv::ScriptContext* ctx) { ctx->sceneSkip = 0; });
     }},
    {"history_target_set_by_a_command", "wait_clear()\n" + CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.OnRecord([](adv::ScriptContext* ctx) {
         // Sets the target to 60 from inside a command, while the script is already running.
         ctx->historySkip = 1;
         ctx->historySkipTarget = 60;
       });
     }},
    {"click_skip_and_skip_key_capture", "wait_frame()\n" + CountingLoop + "wait_frame()\n add r9, 1", 3, false, {},
     [](ScriptLoopDifferentialTest& t) {
       // Click skip allowed, skip-key capture on, and a primary mouse push given as the frame's
       // input.
       adv::ClickSkipAllowed = 1;
       t.Context()->skipKeyCapture = 1;
       testing_support::SetFrameInput({.keyPush = TEV_KEY_MOUSE_PRIMARY});
     }},
    {"click_skip_cleared_by_a_command", CountingLoop + "wait_clear()\n" + CountingLoopTagged("2"), 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       adv::ClickSkipAllowed = 1;
       testing_support::SetFrameInput({.keyPush = TEV_KEY_RETURN});
       // The command clears the click skip that the Return key push would use.
       t.OnRecord([](adv::ScriptContext*) { adv::ClickSkipAllowed = 0; });
     }},
    {"nested_run", "wait_clear()\n add r1, 1\n wait_frame()\n add r1, 10\n" + CountingLoop, 3, false, {},
     [](ScriptLoopDifferentialTest& t) { t.OnRecord([](adv::ScriptContext* ctx) { adv::AdvScriptRun(ctx); }); }},
    {"script_installed_again_by_a_command", "add r2, 1\n wait_clear()\n add r1, 1\n" + CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) {
       t.OnRecord([&t](adv::ScriptContext* ctx) {
         // Reinstalls only while r2 holds 1, after the script's first add r2, 1; the running loop
         // then finds a new code block under it.
         if (ctx->registers[2] == 1) t.Reinstall();
       });
     }},
    {"script_freed_by_a_command", "add r1, 1\n wait_clear()\n add r1, 1", 2, false, {},
     [](ScriptLoopDifferentialTest& t) { t.OnRecord([](adv::ScriptContext* ctx) { adv::AdvScriptFilesFree(ctx); }); }},
    {"ret_without_return_restarts", "wait_frame()\n add r1, 1\n push 3\n ret", 3},
    {"reset_and_end", "add r1, 1\n push 4\n reset\n add r2, 1\n end\n add r3, 1", 2},
    {"words_outside_the_instruction_set",
     ".word 0x00020000\n .word 0x00010000\n .word 0x00010022\n .word 0xFFFFFFFF\n mov r1, 1\n wait_frame()\n "
     "mov r2, 2",
     2},
    {"jump_to_an_odd_label", ".label odd = 18\n mov r1, 1\n jmp odd\n mov r1, 1\n mov r2, 2\n mov r3, 3", 2},
    {"jump_past_the_end", ".label far = 4000\n mov r1, 1\n jmp far\n mov r1, 1", 2},
    {"labels_beyond_point_dat", R"(
        add r9, 1
        mov r8, r9
        lt r8, 5
        jz stop, r8
        jmp 4095
stop:
        add r10, 1
        mov r8, r10
        lt r8, 3
        jz done, r8
        jz 4095, 0
done:
        add r2, 1
        mov r1, r2
        gt r1, 3
        jz 4095, r1
    )", 1},
    // Label mid lands on the immediate of the first mov, which is a nop word.
    {"jump_into_an_operand", R"(
        .label mid = 8
        mov r1, 0x00010016
        add r2, 1
        mov r3, r2
        lt r3, 3
        jz done, r3
        jmp mid
done:
        mov r4, 4
    )", 1},
    {"jump_through_a_register_between_words", ".label odd = 7\n mov r1, odd\n jmp r1\n mov r2, 2", 2},
    {"jump_through_a_register", CountingLoop + "mov r1, back\n jmp r1\n mov r5, 5\n back:\n mov r6, 6", 1},
    {"instruction_cut_off", "mov r1, 1\n wait_frame()\n mov r2, 2", 3, false, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x40}},
    {"partial_word_at_the_end", "mov r1, 1", 2, false, {0x11, 0x11}},
    {"call_cut_off", "mov r1, 1", 2, false, {0x17, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00}},
    {"start_between_words", CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) { t.Context()->code.pc = t.Context()->code.codeSize - 34; }},
    {"start_past_the_end", CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) { t.Context()->code.pc = t.Context()->code.codeSize + 4000; }},
    // A wait in skip mode stores its start time and ends at once; math
    // commands around it keep the stack and the result register moving.
    {"wait_while_skipping", "push 9\n push 500\n push 1\n wait()\n mov r1, 1\n random(100)\n wait(700)\n" + CountingLoop, 2,
     false, {}, [](ScriptLoopDifferentialTest& t) { t.Context()->skipMode = 1; }},
    {"work_thread_refused_while_skipping", "push 1\n work_thread_begin()\n" + CountingLoop, 2, false, {},
     [](ScriptLoopDifferentialTest& t) { t.Context()->skipMode = 1; }},
};

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptLoopDifferentialTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The translation is kept between runs and made again when the script is
// installed again; the loop still ends where the code ends.
TEST_F(ScriptLoopTest, TranslationFollowsTheInstalledScript) {
  // Load installs the script; the run ends at the code's end with r2 = 1.
  Load("mov r1, 1\n add r2, r1");
  EXPECT_EQ(adv::AdvScriptRun(ctx_), 1);
  EXPECT_EQ(Reg(2), 1);
  // r2 starts from 0, and two adds of 5 give 10 only when the second script's code is the one that
  // runs.
  Load("mov r1, 5\n add r2, r1\n add r2, r1");
  ctx_->registers[2] = 0;
  EXPECT_EQ(adv::AdvScriptRun(ctx_), 1);
  EXPECT_EQ(Reg(2), 10);
  // The run stops exactly at codeSize, neither short of it nor past it.
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
}

}  // namespace
