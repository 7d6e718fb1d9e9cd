// "Script.src" and its table files: loading them at the start of the game,
// turning text and file operands into bytes, the per-text read flags and the
// per-file access states with the access list.
//
// The loader opens every file through the engine's file layer (so it may lie
// in the folder "data" or in a .pac archive) and hands the bytes to the
// install functions below, which check them (script_image.h gives the
// limits) and which tests and fuzz targets feed directly.
//
// Game thread (the work-thread interpreter uses the operand functions).
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// The result of a load that failed after the failure was handled (E_FAIL).
inline constexpr int32_t ScriptLoadFailed = static_cast<int32_t>(0x80004005u);

// Loads "Script.src" and the tables and sets up the rest of the script
// runtime; 0, or ScriptLoadFailed after logging the failure and requesting the
// end of the program.
int32_t AdvScriptLoad(ScriptContext* ctx);

// Installs a "Script.src" image (a counted block the code takes over): PC and
// start offset from the header, label base 12. False for an image that is not
// a usable script; the block is then freed and the code left empty.
bool AdvScriptCodeInstall(ScriptCode& code, uint8_t* image, uint32_t size);
// Installs a table file (a counted block the tables take over), descrambling
// its body when byte 0 is "$". False when it is shorter than its header; the
// block is then freed.
bool AdvScriptTableInstall(ScriptTables& tables, TableFile which, uint8_t* buffer, uint32_t size);
// Frees the script code and the four table buffers.
void AdvScriptFilesFree(ScriptContext* ctx);

// Reads a whole file through the engine's file layer into a new counted block
// of its size + extra bytes (the extra bytes zeroed); null when it is missing,
// too large, cannot be allocated or reads short.
uint8_t* AdvFileReadWhole(const char* name, uint32_t extra, uint32_t* size);

// Fills a text buffer of size bytes laid out as {u32 text id, text}: for a
// StringRef id 0 and the register's text (0x1FFFFFFF: empty); for 0x0FFFFFFF
// all zeros; otherwise size bytes from that offset of Text.dat, cut at the end
// of the file. The text is always NUL-terminated within size bytes and ends
// on a whole character (a lead byte cut from its trail byte is dropped). An
// offset that is not a Text.dat record gives an empty text (logged).
void AdvGetTextOperand(char* out, const ScriptTables& tables, uint32_t value, uint32_t size);
// Fills a 32-byte file name (zero-padded): for a StringRef the register's
// text, at most 31 bytes, upper-cased unless it begins with "http", and with
// mark set recorded as accessed (its File.dat record marked, or the name added
// to the access list); for 0x0FFFFFFF an empty name; otherwise File.dat record
// value, marked first when mark is set. A record number outside File.dat
// gives an empty name (logged).
void AdvGetFileOperand(char* out, const ScriptTables& tables, uint32_t value, int32_t mark);
// The File.dat record of a 32-byte zero-padded name (all 32 bytes compared
// unsigned), or -1.
int32_t AdvFileListFind(const ScriptTables& tables, const char* name);

// Read flags: one bit per Text.dat text id. An id outside the bitmap reads as
// clear and is not set (logged).
int32_t AdvReadFlagTest(uint32_t id);
void AdvReadFlagSet(uint32_t id);

// AccessState of a File.dat record: bit 0 seen, bit 1 new.
enum AccessStateBits : uint8_t { AccessSeen = 1, AccessNew = 2 };

// A file that File.dat does not name, on the access list and in "access.dat".
struct AccessEntry {
  char name[32];  // NUL-padded; a 32-character name has no terminator
  uint8_t state;  // AccessState bits
};
static_assert(sizeof(AccessEntry) == 33);

// A record not yet seen gets both bits; a record already seen keeps its state.
// A record outside the access bitmap is left alone (logged).
void AdvAccessMark(uint32_t record);
// Clears both bits of a record.
void AdvAccessClear(uint32_t record);
// The state of a record; 0 outside the bitmap.
uint32_t AdvAccessState(uint32_t record);
// The entry with that name (compared over at most 32 bytes), or null.
AccessEntry* AdvAccessFind(const char* name);
// Adds {name, state} at the front of the access list; 1, or 0 for a name of
// more than 32 characters (silently) or without memory (with a message box).
int32_t AdvAccessAdd(const char* name, uint8_t state);
// Adds the name with state 3 unless it is on the list already.
void AdvAccessEntryEnsure(const char* name);
// Sets the state of the entry with that name to 0.
void AdvAccessEntryReset(const char* name);
// Frees every entry and the access list.
void AdvAccessFree();

}  // namespace adv
