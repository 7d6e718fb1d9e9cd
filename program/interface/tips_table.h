// The tips table: a program-wide dictionary of entries (heading, reading in
// kana, text and a fourth field) read from a Shift-JIS CSV file, with two
// access digits per entry kept in a small access file. Not part of the save
// state: the access file is what persists.
//
// Limits: the CSV is read whole through the engine's file layer; the access
// file must lie inside the program or save folder (a relative name is taken
// from the program folder), is read to at most two digits per entry and
// written with at most 4096 entries, replaced whole.
//
// Interpreter thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace adv {

struct TipsCsvRecord {
  int32_t nNo = 0;          // position in the CSV when read (moves with the entry)
  std::string strHead;      // the four CSV fields in file order
  std::string strReading;
  std::string strText;
  std::string strExtra;
  int32_t nKanaRow = -1;    // kana row of the reading's first character, -1 none
  uint8_t byAccess1 = 0;    // the two access digits
  uint8_t byAccess2 = 0;
};

// Reads CSV bytes into records of four fields each (an incomplete last
// record is dropped); nNo is each record's position. The CSV rules: ","
// ends a field, CR or LF too (an LF after CR is skipped); double quotes are
// dropped; spaces and 0x08 before a field's first other byte are dropped; a
// byte of 0x80 or above is copied with the byte after it; "//" skips to the
// end of its line and an empty line after it.
std::vector<TipsCsvRecord> AdvTipsCsvParse(const uint8_t* data, size_t size);
// The kana row (0-9) of a reading's first two bytes, -1 when none of the
// six index tables holds them.
int32_t AdvTipsKanaRow(const std::string& reading);
// Compares two Shift-JIS texts character by character, a double-byte
// character as one 16-bit unit: < 0, 0 or > 0.
int AdvShiftJisCompare(const std::string& a, const std::string& b);

// The table as the commands left it (tests read it).
const std::vector<TipsCsvRecord>& AdvTipsTable();
// Empties the table and forgets the access file's path.
void AdvTipsTableClear();

// Binds the tips commands of group 0x12.
void AdvTipsCommandsBind();

}  // namespace adv
