// The core instructions and operand kinds, run from assembled snippets.
#include <climits>
#include <new>
#include <string>
#include <utility>

#include "format/command_table.h"
#include "script/command_group_table.h"
#include "script/script_fixture.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

// A snippet and the registers it must leave.
struct RegisterCase {
  // Also the test-name suffix set at INSTANTIATE_TEST_SUITE_P, so it must be unique and made only
  // of letters, digits and underscores.
  const char* name;
  // Assembly passed to Load: instructions separated by \n, labels ending in a colon.
  const char* source;
  // Each pair is a register index and the value it must hold after the run; registers not listed
  // are not checked.
  std::vector<std::pair<int, int32_t>> registers;
};

// gtest calls this to print a parameter in failure messages, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class CoreInstructionTest : public ScriptTest, public ::testing::WithParamInterface<RegisterCase> {};

// Run with no count runs the snippet to its end; EXPECT rather than ASSERT lets every wrong
// register be reported, each tagged with its index.
TEST_P(CoreInstructionTest, LeavesRegisters) {
  const RegisterCase& c = GetParam();
  Load(c.source);
  Run();
  for (auto [reg, value] : c.registers) EXPECT_EQ(Reg(reg), value) << "r" << reg;
}

// Traces: add_wraps computes 0x7FFFFFF * 16 = 0x7FFFFFF0, then adds 0x0FFFFFFF to get 0x8FFFFFEF,
// which wraps to INT32_MIN + 0x0FFFFFEF; the final add 1 gives INT32_MIN + 0x0FFFFFF0.
// mul_low_bits keeps the low 32 bits of 0x100010000. shl r1, 31 builds INT32_MIN for the
// min-by-minus-one cases. shl by 33 acts as by 1, so only the low five bits of the count matter.
// In the enter cases, the value popped after enter is the new locals top.
const RegisterCase RegisterCases[] = {
    {"mov", "mov r1, 42", {{1, 42}}},
    {"add_wraps", "mov r1, 0x7FFFFFF\n mul r1, 16\n add r1, 0x0FFFFFFF\n add r1, 1", {{1, INT32_MIN + 0x0FFFFFF0}}},
    {"sub", "mov r1, 5\n sub r1, 8", {{1, -3}}},
    {"mul_low_bits", "mov r1, 0x10000\n mul r1, 0x10001", {{1, 0x10000}}},
    {"div_toward_zero", "mov r1, -7\n div r1, 2\n mov r2, 7\n div r2, -2", {{1, -3}, {2, -3}}},
    {"div_by_zero_unchanged", "mov r1, 9\n div r1, 0", {{1, 9}}},
    {"div_min_by_minus_one", "mov r1, 1\n shl r1, 31\n div r1, -1", {{1, INT32_MIN}}},
    {"mod_sign_of_dividend", "mov r1, -7\n mod r1, 2\n mov r2, 7\n mod r2, -2", {{1, -1}, {2, 1}}},
    {"mod_by_zero_unchanged", "mov r1, 9\n mod r1, 0", {{1, 9}}},
    {"mod_min_by_minus_one", "mov r1, 1\n shl r1, 31\n mod r1, -1", {{1, 0}}},
    {"and_or_xor", "mov r1, 12\n and r1, 10\n mov r2, 12\n or r2, 3\n mov r3, 12\n xor r3, 10", {{1, 8}, {2, 15}, {3, 6}}},
    {"comparisons_signed",
     "mov r1, -1\n lt r1, 1\n mov r2, -1\n gt r2, 1\n mov r3, 4\n le r3, 4\n mov r4, 4\n ge r4, 5\n"
     " mov r5, 3\n eq r5, 3\n mov r6, 3\n ne r6, 3",
     {{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}}},
    {"logical", "mov r1, 0\n lor r1, 5\n mov r2, 0\n lor r2, 0\n mov r3, 2\n land r3, 7\n mov r4, 2\n land r4, 0",
     {{1, 1}, {2, 0}, {3, 1}, {4, 0}}},
    {"not_and_neg", "mov r1, 0\n not r1\n mov r2, 9\n not r2\n mov r3, 5\n neg r3", {{1, 1}, {2, 0}, {3, -5}}},
    {"neg_min_wraps", "mov r1, 1\n shl r1, 31\n neg r1", {{1, INT32_MIN}}},
    {"shr_arithmetic", "mov r1, -8\n shr r1, 1", {{1, -4}}},
    {"shl_by_33_is_by_1", "mov r1, 3\n shl r1, 33", {{1, 6}}},
    {"push_pop", "push 7\n push 8\n pop r1\n pop r2", {{1, 8}, {2, 7}}},
    {"nop", "mov r1, 1\n nop\n add r1, 1", {{1, 2}}},
    {"jmp", "jmp over\n mov r1, 1\nover:\n mov r2, 2", {{1, 0}, {2, 2}}},
    {"jz_taken_and_not", "mov r1, 0\n jz a, r1\n mov r2, 1\na:\n mov r3, 1\n jz b, r3\n mov r4, 1\nb:",
     {{2, 0}, {4, 1}}},
    {"jmp_through_register", "mov r5, target\n jmp r5\n mov r1, 1\ntarget:\n mov r2, 2", {{1, 0}, {2, 2}}},
    {"gosub_ret", "gosub sub\n mov r2, r1\n end\nsub:\n mov r1, 11\n ret", {{1, 11}, {2, 11}}},
    {"nested_gosub", "gosub a\n end\na:\n gosub b\n add r1, 1\n ret\nb:\n mov r1, 10\n ret", {{1, 11}}},
    // Two immediates: the second overwrites the cell, which gets the sum.
    {"two_immediates", "add 3, 4\n mov r1, 1", {{1, 1}}},
    {"enter_moves_arguments",
     "push 10\n push 20\n push 30\n enter 3\n pop r1\n mov r2, local[1]\n mov r3, local[3]",
     {{1, 3}, {2, 10}, {3, 30}}},
    {"enter_zero_pushes_top", "enter 0\n pop r1\n enter -2\n pop r2", {{1, 0}, {2, 0}}},
    {"leave", "push 1\n push 2\n enter 2\n push 99\n leave 2\n pop r2\n mov r3, local[0]",
     {{2, 2}, {3, 2}}},
};

// The lambda gives each instance its case name, so a failure reads
// Snippets/CoreInstructionTest.LeavesRegisters/<name>.
INSTANTIATE_TEST_SUITE_P(Snippets, CoreInstructionTest, ::testing::ValuesIn(RegisterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// stack[k] counts from the bottom: after push 5 and push 6, stack[0] is 5 and stack[1] is the 6
// that the write turns into 60, so the pop gives 60. enter 2 after push 70 and push 71 leaves the
// top at 2 and pushes it, which pop r0 removes. With local[k] as locals[top - k], local[1] is
// locals[1] = 70 and local[2] is locals[0] = 71.
TEST_F(ScriptTest, EveryOperandKindNamesItsCell) {
  Load(R"(
    .mem table: 100, 101, 102, 103
    .mem indirect: 0x00020000          ; bits 16-27 give 2
    mov r1, 3
    mov user[r1], 31
    mov sys[r1], 32
    mov temp[r1], 33                   ; k = 0 ignores the frame base
    mov framebase, 10
    mov temp[r1 + 1], 34               ; TempMemory[3 + 1 + 10]
    mov r2, 1
    mov r10, mem[r2 + table]           ; Mem.dat word 1
    mov r11, memi[r2 + indirect]       ; Mem.dat word 1 + 2
    push 5
    push 6
    mov r12, stack[0]
    mov stack[1], 60
    pop r13
    push 70
    push 71
    enter 2
    pop r0
    mov r14, local[1]                  ; locals[top - 1]
    mov r15, local[2]
  )");
  Run();
  EXPECT_EQ(ctx_->userMemory[3], 31);
  EXPECT_EQ(ctx_->systemMemory[3], 32);
  EXPECT_EQ(ctx_->tempMemory[3], 33);
  EXPECT_EQ(ctx_->tempMemory[14], 34);
  EXPECT_EQ(Reg(10), 101);
  EXPECT_EQ(Reg(11), 103);
  EXPECT_EQ(Reg(12), 5);
  EXPECT_EQ(Reg(13), 60);
  EXPECT_EQ(Reg(14), 70);
  EXPECT_EQ(Reg(15), 71);
}

// Each constant must read back exactly, whatever way it is encoded; str(3) is expected to read as
// 0x10000003, not 3.
TEST_F(ScriptTest, ConstantsOutsideTheImmediateRangeComeFromMemDat) {
  Load("mov r1, 0x50000000\n mov r2, str(3)\n mov r3, -0x60000000\n mov r4, 0x0FFFFFFF");
  Run();
  EXPECT_EQ(Reg(1), 0x50000000);
  EXPECT_EQ(Reg(2), 0x10000003);
  EXPECT_EQ(Reg(3), -0x60000000);
  EXPECT_EQ(Reg(4), 0x0FFFFFFF);
}

// Operands outside their arrays read 0, drop their writes and are logged.
struct OutOfRangeCase {
  // Suffix for the test name, as with RegisterCase.
  const char* name;
  // Instructions run first, usually to load an index register or the frame base; empty when the
  // operand needs none.
  const char* setup;
  // Operand text spliced in three times: as a source into r9, as a destination for 55, and as a
  // source into r8.
  const char* operand;
};
void PrintTo(const OutOfRangeCase& c, std::ostream* os) { *os << c.name; }

class OutOfRangeOperandTest : public ScriptTest, public ::testing::WithParamInterface<OutOfRangeCase> {};

// The program starts with two Mem.dat words and r1 = 1 for the mem operands. r9 is set to 77
// first, so only a read that really yields 0 passes. Reading again into r8 after the write of 55
// shows the write left nothing behind.
TEST_P(OutOfRangeOperandTest, ReadsZeroAndDropsWrites) {
  const OutOfRangeCase& c = GetParam();
  Load(std::string(".mem 1, 2\n mov r1, 1\n") + c.setup + "\n mov r9, 77\n mov r9, " + c.operand +
       "\n mov " + c.operand + ", 55\n mov r8, " + c.operand);
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(Reg(9), 0);
  EXPECT_EQ(Reg(8), 0);
  EXPECT_NE(capture.text().find("operand out of range"), std::string::npos);
  // Whole-array scans catch a dropped write that landed in another cell instead of vanishing;
  // ASSERT stops at the first bad index.
  for (int i = 0; i < adv::UserMemorySize; ++i) ASSERT_EQ(ctx_->userMemory[i], 0) << i;
  for (int i = 0; i < adv::TempMemorySize; ++i) ASSERT_EQ(ctx_->tempMemory[i], 0) << i;
}

// raw(...) emits the operand word as written. Traces: temp_frame_base_negative gives 1 + 2 - 100 =
// -97. local_below_zero is locals[0 - 1] with the top still 0. stack_slot_64 is one past the 64
// slots. mem_word_past_end asks for word 1 + 1 while .mem placed two words.
const OutOfRangeCase OutOfRangeCases[] = {
    {"register_255", "", "raw(0x400000FF)"},
    {"register_65535", "", "raw(0x4000FFFF)"},
    {"user_index_1024", "mov r2, 1024", "user[r2]"},
    {"user_negative", "mov r2, -1", "user[r2]"},
    {"user_through_bad_register", "", "raw(0x10000100)"},
    {"system_index", "mov r2, 5000", "sys[r2]"},
    {"stack_slot_64", "", "stack[64]"},
    {"temp_past_end", "mov r2, 4095", "temp[r2 + 1]"},
    {"temp_frame_base_negative", "mov framebase, -100", "temp[r1 + 2]"},
    {"mem_word_past_end", "", "mem[r1 + 1]"},
    {"mem_indirect_table_missing", "", "memi[r1 + 2]"},
    {"local_below_zero", "", "local[1]"},
    {"local_past_end", "mov r2, 0\n enter 0\n pop r0", "local[65535]"},
};

// Named like the snippet suite, so a failure reads
// Operands/OutOfRangeOperandTest.ReadsZeroAndDropsWrites/<name>.
INSTANTIATE_TEST_SUITE_P(Operands, OutOfRangeOperandTest, ::testing::ValuesIn(OutOfRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// leave subtracts its count from the locals top, so leave -600 raises it to 600, and the test
// expects that value kept. local[0] then means locals[600], which reads 0 and is logged.
TEST_F(ScriptTest, LocalsTopOutsideTheLocalsIsBounded) {
  Load("leave -600\n mov r1, local[0]\n mov local[0], 5\n mov r2, local[88]");
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(ctx_->localsTop, 600);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);  // locals[512]: one past the end
  EXPECT_NE(capture.text().find("operand out of range"), std::string::npos);
}

// leave -511 puts the top at 511, one below the end. enter 3 stores the 3 in locals[511] and
// raises the top to 512, while 2 and 1 find no room and the overflow is logged. enter then pushes
// the new top, which pop r1 reads as 512.
TEST_F(ScriptTest, EnterStopsStoringAtTheEndOfTheLocals) {
  Load("leave -511\n push 1\n push 2\n push 3\n enter 3\n pop r1");
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(ctx_->locals[511], 3);  // the last-pushed lands first
  EXPECT_EQ(ctx_->localsTop, 512);
  EXPECT_EQ(Reg(1), 512);
  EXPECT_NE(capture.text().find("locals over"), std::string::npos);
}

// A count of 0x0FFFFFFF is logged; the top stops at LocalsSize, which is what the pop reads, and
// the value stack is left empty afterwards.
TEST_F(ScriptTest, EnterWithAHugeCountIsBounded) {
  Load("enter 0x0FFFFFFF\n pop r1");
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(Reg(1), adv::LocalsSize);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_NE(capture.text().find("op_enter count out of range"), std::string::npos);
}

// 65 pushes, one more than the 64 slots, run a step at a time so the log can be checked between
// steps.
TEST_F(ScriptTest, ValueStackFullAndEmpty) {
  std::string source;
  for (int i = 1; i <= 65; ++i) source += "push " + std::to_string(i) + "\n";
  Load(source);
  DebugOutputCapture capture;
  Run(63);
  EXPECT_EQ(capture.text().find("stack over"), std::string::npos);
  Run(1);  // the 64th push fills the stack, logs and stores
  EXPECT_EQ(ctx_->valueStackIndex, 64);
  EXPECT_EQ(ctx_->valueStack[63], 64);
  EXPECT_NE(capture.text().find("stack over"), std::string::npos);
  capture.clear();
  // Saved so the check after the 65th push shows that push wrote into no register either.
  int32_t registerAfterStack = ctx_->registers[0];
  Run(1);  // the 65th stores nothing
  EXPECT_EQ(ctx_->valueStackIndex, 64);
  EXPECT_EQ(ctx_->registers[0], registerAfterStack);
  EXPECT_NE(capture.text().find("stack over"), std::string::npos);

  // AdvStackPop is called directly on a forced-empty stack: it gives 0, keeps the index at 0
  // rather than going negative, and logs.
  ctx_->valueStackIndex = 0;
  capture.clear();
  EXPECT_EQ(adv::AdvStackPop(ctx_), 0);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_NE(capture.text().find("not stack"), std::string::npos);
}

// A stack line names what ran (an instruction, or the command a call ran)
// and the program counter after it, where the line map finds its source.
TEST_F(ScriptTest, StackLinesNameTheInstructionOrCommandAndItsPosition) {
  Load("pop r1\n call abs, r2");
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(capture.text(), "not stack : op_pop [20]\nnot stack : abs [32]\n");
}

// jz 0, r1 with r1 = 0 jumps to label 0. A pc equal to LabelBase shows label 0 is the first code
// byte, and r3 staying 0 shows the mov after the jump did not run within the three steps.
TEST_F(ScriptTest, LabelZeroIsTheFirstByteAfterTheHeader) {
  Load("nop\n mov r1, 0\n jz 0, r1\n mov r3, 5");
  Run(3);
  EXPECT_EQ(ctx_->code.pc, adv::LabelBase);
  EXPECT_EQ(Reg(3), 0);
}

// jmp 7 names a label the script does not define; it is logged and taken as offset 0, so the pc
// lands on LabelBase. AdvLabelOffset gives 0 for 0xFFFFFFFF as well.
TEST_F(ScriptTest, LabelBeyondPointDatGivesOffsetZero) {
  Load("a:\n nop\n mov r1, 9\n jmp 7");
  DebugOutputCapture capture;
  Run(3);
  EXPECT_EQ(ctx_->code.pc, adv::LabelBase);
  EXPECT_NE(capture.text().find("label out of range"), std::string::npos);
  EXPECT_EQ(adv::AdvLabelOffset(ctx_->tables, 0xFFFFFFFF), 0u);
}

// gosub takes two words, so the return entry holds LabelBase + 8, and sub sits after the one-word
// end at LabelBase + 12.
TEST_F(ScriptTest, GosubLogsAndPushesAReturnEntry) {
  Load("gosub sub\n end\nsub:\n nop");
  Run(1);
  auto* entry = reinterpret_cast<adv::DataEntry*>(TevListGetData(ctx_->returnList, adv::ListReturn, 0));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, adv::LabelBase + 8);
  EXPECT_EQ(entry->kind, adv::ReturnPlain);
  EXPECT_EQ(ctx_->code.pc, adv::LabelBase + 12);
}

// Run(5) starts at main (LabelBase + 4, past the one nop) and runs mov r1, the two stores, the
// push and the ret. With no return entry, ret goes back to startOffset after a reset that clears
// registers, user memory, the value stack and the two button fields set here, while temp memory
// stays.
TEST_F(ScriptTest, RetWithEmptyReturnListRestartsAfterAReset) {
  Load(".start main\n nop\nmain:\n mov r1, 5\n mov user[r0], 3\n mov temp[r0], 4\n push 1\n ret");
  ctx_->buttonSystem.systemButtons[7].bInit = 1;
  ctx_->buttonSystem.systemButtons[31].nJump = 99;
  DebugOutputCapture capture;
  Run(5);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.startOffset);
  EXPECT_EQ(ctx_->code.startOffset, adv::LabelBase + 4);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->userMemory[0], 0);
  EXPECT_EQ(ctx_->tempMemory[0], 4);  // kept by the reset
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_EQ(ctx_->buttonSystem.systemButtons[7].bInit, 0);
  EXPECT_EQ(ctx_->buttonSystem.systemButtons[31].nJump, 0);
  // The expected text is converted by sys::cp932 before the search, since the captured log holds
  // it in that encoding.
  EXPECT_NE(capture.text().find(sys::cp932("戻り先がないので始めから開始します")), std::string::npos);
}

// Every case returns to back (LabelBase + 12) with activeDepth 2. A plain entry on ListReturn
// neither yields nor changes the depth, and button and handler entries yield. A thread entry
// yields and lowers the depth to 1, and so does any entry on ListThreadReturn.
TEST_F(ScriptTest, RetByEntryKind) {
  struct Case {
    int32_t listId;
    uint32_t kind;
    int32_t yield;
    int32_t depthAfter;
  };
  const Case cases[] = {
      {adv::ListReturn, adv::ReturnPlain, 0, 2},   {adv::ListReturn, adv::ReturnButton, 1, 2},
      {adv::ListReturn, adv::ReturnHandler, 1, 2}, {adv::ListReturn, adv::ReturnThread, 1, 1},
      {adv::ListThreadReturn, adv::ReturnPlain, 1, 1},
  };
  for (const Case& c : cases) {
    Load("ret\n nop\n nop\nback:\n nop");
    ctx_->scriptThread.activeDepth = 2;
    // AdvReturnPush gives 1 on success; the ASSERT stops the loop if the push fails, since the
    // later checks would then mean nothing.
    ASSERT_EQ(adv::AdvReturnPush(ctx_, c.listId, adv::LabelBase + 12, c.kind), 1);
    Run(1);
    EXPECT_EQ(ctx_->code.pc, adv::LabelBase + 12) << c.listId << "/" << c.kind;
    EXPECT_EQ(ctx_->code.yield, c.yield) << c.listId << "/" << c.kind;
    EXPECT_EQ(ctx_->scriptThread.activeDepth, c.depthAfter) << c.listId << "/" << c.kind;
  }
}

// With one entry on each list, ret takes the thread entry (pc 100) and leaves the plain one, so
// ListReturn still counts 1.
TEST_F(ScriptTest, ThreadReturnsComeBeforePlainReturns) {
  Load("ret");
  adv::AdvReturnPush(ctx_, adv::ListThreadReturn, 100, adv::ReturnPlain);
  adv::AdvReturnPush(ctx_, adv::ListReturn, 200, adv::ReturnPlain);
  Run(1);
  EXPECT_EQ(ctx_->code.pc, 100u);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 1);
}

// Stack after the pushes, bottom to top: 3, 30, 4, 40. The first frame takes 40 as frame base and
// 4 as top, and the second takes 30 and 3. So the second pair's values remain and the stack ends
// empty.
TEST_F(ScriptTest, RetRestoresPendingFrames) {
  Load("push 3\n push 30\n push 4\n push 40\n ret");
  ctx_->pendingFramePops = 2;
  adv::AdvReturnPush(ctx_, adv::ListReturn, adv::LabelBase, adv::ReturnPlain);
  Run(5);
  // Each frame pops the frame base, then the locals top.
  EXPECT_EQ(ctx_->frameBase, 30);
  EXPECT_EQ(ctx_->localsTop, 3);
  EXPECT_EQ(ctx_->pendingFramePops, 0);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
}

// Only one value is on the stack: it becomes the first frame base, and every later pop reads 0
// from the empty stack, so both end 0. The test checks only the end state (the count cleared and
// the pc at the return target), not how many frames were popped.
TEST_F(ScriptTest, RetWithHugePendingFramePopsIsBounded) {
  Load("push 1\n ret");
  ctx_->pendingFramePops = INT32_MAX;
  adv::AdvReturnPush(ctx_, adv::ListReturn, adv::LabelBase, adv::ReturnPlain);
  DebugOutputCapture capture;
  Run(2);
  EXPECT_EQ(ctx_->frameBase, 0);
  EXPECT_EQ(ctx_->localsTop, 0);
  EXPECT_EQ(ctx_->pendingFramePops, 0);
  EXPECT_EQ(ctx_->code.pc, adv::LabelBase);
}

// Pops the last argument first, so random(4, 2) gives 4 * 10 + 2 = 42 only when arguments are
// pushed left to right; the returned 1 shows up as lastResult_.
int32_t CommandReturnsSum(adv::ScriptContext* ctx) {
  int32_t b = adv::AdvStackPop(ctx);
  int32_t a = adv::AdvStackPop(ctx);
  adv::AdvSetResult(ctx, a * 10 + b);
  return 1;
}

// Replaces a built command's handler for one test: its own handler must go
// first, since a command takes one handler only.
void BindInstead(adv::Command command, adv::CommandHandler handler) {
  // ASSERT in a void helper returns only from the helper; the calling test keeps running, so a
  // failed bind shows as a failure plus later wrong results.
  ASSERT_TRUE(adv::AdvCommandBind(command, nullptr));
  ASSERT_TRUE(adv::AdvCommandBind(command, handler));
}

// The result goes to r7 through resultRegister; currentCommand 0x140000 is the group 0x14 code
// with index 0. The table is re-initialised at the end so later tests see the built handler again.
TEST_F(ScriptTest, CallDispatchesByGroupAndIndex) {
  BindInstead(adv::Command::random, CommandReturnsSum);  // a command of group 0x14
  Load("random(4, 2) -> r7");
  Run();
  EXPECT_EQ(Reg(7), 42);
  EXPECT_EQ(lastResult_, 1);
  EXPECT_EQ(ctx_->code.currentCommand, 0x140000u);
  EXPECT_EQ(ctx_->resultRegister, 7u);
  adv::AdvCommandGroupTableInit();
}

TEST_F(ScriptTest, CallOfACodeNamingNoCommandGivesZero) {
  // A listed command that is not built has a handler that says so and gives 1.
  const std::pair<const char*, int32_t> cases[] = {{"0x110000", 1}, {"0x180000", 0}, {"0x12000A", 0},
                                                   {"0x120FFF", 0}, {"0x010001", 0}, {"0", 0}};
  DebugOutputCapture capture;
  // Each code is loaded alone and only the call step runs; of the six, only 0x110000 (action_run)
  // is expected to give 1.
  for (const auto& [code, result] : cases) {
    Load(std::string("call ") + code + ", r1\n mov r2, 1");
    Run(1);
    EXPECT_EQ(lastResult_, result) << code;
  }
}

// Neither a code outside the listed commands nor the core op_call can take a handler; the bind
// reports false.
TEST(CommandGroupTableTest, CodesOutsideTheListOrOfTheCoreCannotBeBound) {
  for (uint32_t code : {0x010001u, 0x12000Au, 0x180000u})
    EXPECT_FALSE(adv::AdvCommandBind(static_cast<adv::Command>(code), CommandReturnsSum)) << std::hex << code;
  EXPECT_FALSE(adv::AdvCommandBind(adv::Command::op_call, CommandReturnsSum));
}

TEST(CommandGroupTableTest, ASecondBindingOfOneCommandIsRefusedAndLogged) {
  adv::AdvCommandGroupTableInit();
  const adv::CommandHandler builtRandom = adv::AdvCommandHandlerFind(0x140000);
  // action_run stands for a command not built: its handler is taken away.
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::action_run, nullptr));
  DebugOutputCapture capture;
  // A built command has its handler already; an unbuilt one takes one, once.
  EXPECT_FALSE(adv::AdvCommandBind(adv::Command::random, CommandReturnsSum));
  EXPECT_TRUE(adv::AdvCommandBind(adv::Command::action_run, CommandReturnsSum));
  EXPECT_FALSE(adv::AdvCommandBind(adv::Command::action_run, CommandReturnsSum));
  // The refused bind left random's built handler in place.
  EXPECT_EQ(adv::AdvCommandHandlerFind(0x140000), builtRandom);
  EXPECT_EQ(adv::AdvCommandHandlerFind(0x110000), &CommandReturnsSum);
  const std::string text = capture.text();
  EXPECT_NE(text.find("AdvCommandBind : random (0x140000) has a handler already"), std::string::npos) << text;
  EXPECT_NE(text.find("AdvCommandBind : action_run (0x110000) has a handler already"), std::string::npos) << text;
  // Unbound, a command is not available again and may be bound anew.
  EXPECT_TRUE(adv::AdvCommandBind(adv::Command::action_run, nullptr));
  EXPECT_NE(adv::AdvCommandHandlerFind(0x110000), &CommandReturnsSum);
  EXPECT_TRUE(adv::AdvCommandBind(adv::Command::action_run, CommandReturnsSum));
  // Init puts the built handlers back for later tests.
  adv::AdvCommandGroupTableInit();
  EXPECT_EQ(adv::AdvCommandHandlerFind(0x140000), builtRandom);
}

// Core-group codes must have no handler and every other listed code must have one, so a listed
// command left without a handler fails here.
TEST(CommandGroupTableTest, EveryListedCommandHasAHandler) {
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    const bool core = adv::CommandGroupOf(entry.code) == adv::CoreGroup;
    EXPECT_EQ(adv::AdvCommandHandlerFind(entry.code) != nullptr, !core) << entry.name;
  }
}

// A command whose memory cannot be had is refused like a failing command;
// the failure stops there and the script goes on.
int32_t CommandOutOfMemory(adv::ScriptContext*) { throw std::bad_alloc(); }

// The table is re-initialised before the EXPECTs, so a failing check cannot leave the throwing
// handler bound. The bad_alloc is caught around the call: the result is 1, the code is logged, and
// the next mov still runs.
TEST_F(ScriptTest, ACommandWhoseAllocationFailsIsRefusedAndTheScriptGoesOn) {
  Load("random(4, 2) -> r7\n mov r2, 1");
  BindInstead(adv::Command::random, CommandOutOfMemory);
  DebugOutputCapture capture;
  Run();
  adv::AdvCommandGroupTableInit();
  EXPECT_EQ(lastResult_, 1);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_NE(capture.text().find("memory allocate error code = [0x00140000]"), std::string::npos) << capture.text();
}

// Calls nest as deep as the call-depth limit allows: a recursion that never
// returns stops the script there with its own line (instead of eating
// memory); one that returns before the limit runs through.
TEST_F(ScriptTest, RecursionStopsTheScriptAtTheCallDepthLimit) {
  Load(R"(
      mov r1, 0
  rec:
      add r1, 1
      gosub rec
  )");
  DebugOutputCapture capture;
  Run(3 * adv::MaxCallDepth);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize) << "the script stops";
  EXPECT_EQ(Reg(1), adv::MaxCallDepth + 1);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), adv::MaxCallDepth);
  const std::string stop = "gosub : calls nested " + std::to_string(adv::MaxCallDepth) + " deep; the script stops";
  EXPECT_NE(capture.text().find(stop), std::string::npos) << capture.text().substr(0, 2000);

  while (ctx_->returnList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(ctx_->returnList)));
  // Three times in a row: returns count as much as calls.
  Load(R"(
      mov r3, 3
  again:
      mov r1, 4095
      gosub down
      add r2, 1
      sub r3, 1
      jz done, r3
      jmp again
  done:
      end
  down:
      jz back, r1
      sub r1, 1
      gosub down
  back:
      ret
  )");
  // Each round makes 4096 nested calls, the first gosub plus 4095 as r1 counts down, and returns
  // from all of them; r2 counts the rounds that came back. Leftover entries of the first program
  // were freed above so the list count starts at zero.
  Run(400000);
  EXPECT_EQ(Reg(2), 3);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 0);
}

// Scripts leave a subroutine by jmp and never return: the entries add up
// over a session without stopping the script, and a later ret still goes
// back to the newest call.
TEST_F(ScriptTest, AScriptThatLeavesAHundredThousandGosubsByJmpRunsToItsEnd) {
  Load(R"(
      mov r1, 100000
  again:
      gosub menu
      add r2, 1
      end
  menu:
      sub r1, 1
      jz done, r1
      jmp again
  done:
      mov r3, 1
      ret
  )");
  DebugOutputCapture capture;
  Run(1000000);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(3), 1) << "the loop ran all its rounds";
  EXPECT_EQ(Reg(2), 1) << "the ret went back to the newest call, which ended the script";
  EXPECT_EQ(ctx_->code.yield, 1);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 100000 - 1);
  EXPECT_EQ(capture.text().find("calls nested"), std::string::npos);
}

// 255 is given as the result register. The handler's result is logged as dropped, and the scan
// shows it reached no user memory cell; the table is re-initialised before the checks.
TEST_F(ScriptTest, ResultRegisterOutOfRangeIsDropped) {
  Load("call 0x140000, 255");
  BindInstead(adv::Command::random, CommandReturnsSum);
  DebugOutputCapture capture;
  Run();
  adv::AdvCommandGroupTableInit();
  EXPECT_NE(capture.text().find("result register out of range"), std::string::npos);
  for (int i = 0; i < adv::UserMemorySize; ++i) ASSERT_EQ(ctx_->userMemory[i], 0);
}

// end stops at once with yield set; the mov after it never runs.
TEST_F(ScriptTest, EndYields) {
  Load("end\n mov r1, 1");
  Run();
  EXPECT_EQ(ctx_->code.yield, 1);
  EXPECT_EQ(Reg(1), 0);
}

// reset clears registers, user memory and the value stack but keeps system and temp memory and the
// string registers; the run goes on with mov r2, 6.
TEST_F(ScriptTest, ResetClearsTheScriptStateButKeepsThePc) {
  Load("mov r1, 1\n mov user[r0], 2\n mov sys[r0], 3\n mov temp[r0], 4\n push 5\n reset\n mov r2, 6");
  std::strcpy(ctx_->strings.registers[2], "kept");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 6);
  EXPECT_EQ(ctx_->userMemory[0], 0);
  EXPECT_EQ(ctx_->systemMemory[0], 3);
  EXPECT_EQ(ctx_->tempMemory[0], 4);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_STREQ(ctx_->strings.registers[2], "kept");
}

// The last word is an opcode whose operand word is missing; the run ends with result 0 and the pc
// at codeSize instead of reading past the code.
TEST_F(ScriptTest, InstructionCutOffByTheEndDoesNothing) {
  Load("mov r1, 1\n .word 0x010009");  // jmp without its label
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(lastResult_, 0);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  EXPECT_NE(capture.text().find("cut off"), std::string::npos);
}

// far points past the code. After the jump, the next fetch gives 0, is logged and clamps the pc to
// codeSize, so mov r1, 1 never runs.
TEST_F(ScriptTest, JumpPastTheEndStopsAtTheEnd) {
  Load(".label far = 4000\n jmp far\n mov r1, 1");
  DebugOutputCapture capture;
  Run(2);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(adv::AdvCodeFetch(ctx_), 0u);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  EXPECT_NE(capture.text().find("code fetch outside the script"), std::string::npos);
}

// Each push saves temp memory, marked in cells 0 and 255, and one push past MemoryStackLevels is
// logged and keeps the count. Pops restore in reverse order and zero each popped level; one pop
// too many is logged and leaves the count 0.
TEST_F(ScriptTest, MemoryStackPushesAndPopsLevels) {
  DebugOutputCapture capture;
  for (int level = 0; level < adv::MemoryStackLevels; ++level) {
    ctx_->tempMemory[0] = level;
    ctx_->tempMemory[255] = level * 2;
    adv::AdvMemoryStackPush();
  }
  EXPECT_EQ(capture.text().find("push memory stack over"), std::string::npos);
  adv::AdvMemoryStackPush();
  EXPECT_NE(capture.text().find("push memory stack over"), std::string::npos);
  EXPECT_EQ(ctx_->memoryStack.count, adv::MemoryStackLevels);
  for (int level = adv::MemoryStackLevels - 1; level >= 0; --level) {
    adv::AdvMemoryStackPop();
    EXPECT_EQ(ctx_->tempMemory[0], level);
    EXPECT_EQ(ctx_->tempMemory[255], level * 2);
    EXPECT_EQ(ctx_->memoryStack.levels[level][255], 0);  // the popped level is cleared
  }
  EXPECT_EQ(capture.text().find("pop memory stack none"), std::string::npos);
  adv::AdvMemoryStackPop();
  EXPECT_NE(capture.text().find("pop memory stack none"), std::string::npos);
  EXPECT_EQ(ctx_->memoryStack.count, 0);
}

// EmptyTextValue yields an empty string without a log line. After 'x' is written into that buffer,
// the out-of-range index 16 still gives an empty string and is logged.
TEST_F(ScriptTest, StringRegisters) {
  EXPECT_EQ(adv::AdvStringRegister(3), ctx_->strings.registers[3]);
  DebugOutputCapture capture;
  char* empty = adv::AdvStringRegister(adv::EmptyTextValue);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(capture.text(), "");
  empty[0] = 'x';
  char* outside = adv::AdvStringRegister(16);
  EXPECT_STREQ(outside, "");
  EXPECT_NE(capture.text().find("string register out of range 16"), std::string::npos);
}

}  // namespace
