// Favourite voices: a store of up to 1024 voice lines (speaker name, text
// without tags, voice) with 4096 memo integers, kept by the script in a text
// file of its own, and the favourite commands of group 0x12. The store lives
// for the whole run and belongs to no save file. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script_context.h"

namespace adv {

inline constexpr int32_t FavouriteLimit = 1024;
inline constexpr int32_t FavouriteMemoCount = 4096;
inline constexpr size_t FavouriteNameSize = 255;
inline constexpr size_t FavouriteTextSize = 255;
inline constexpr size_t FavouriteVoiceSize = 128;
inline constexpr size_t FavouritePathSize = 4096;

struct FavouriteVoice {
  int32_t number;                     // -1 = deleted (skipped by the writer)
  char name[FavouriteNameSize];       // always terminated
  char text[FavouriteTextSize];       // tags removed, always terminated
  char voice[FavouriteVoiceSize];     // "name" or "name|PART|PART..." after a .mix expansion
  int8_t flag;
};

struct FavouriteStore {
  int32_t count;
  FavouriteVoice records[FavouriteLimit];
  char path[FavouritePathSize];
  int32_t memo[FavouriteMemoCount];
  int32_t capacity;  // 0 at start: nothing can be added before favsetmax
};

// The store of the run.
FavouriteStore& AdvFavourites();

// Appends a record; the number used, or -1 when the store is full (1024 or
// the capacity). A negative number takes one more than the highest in the
// store (0 for an empty one).
int32_t AdvFavouriteAdd(int32_t number, const char* name, const char* voice, const char* text);
// Writes the records (numbers >= 0) to the store's path, replacing the file
// in one step; 1, or 0 when the path is refused or the file cannot be written.
int32_t AdvFavouritesWrite();
// Replaces the records with those of the store's path; the record count, or
// -1 when the path is refused or the file cannot be read. Parsing stops at
// the first line that does not parse; the records before it stay.
int32_t AdvFavouritesRead();
// Parses favourites-file bytes into the store (count 0 first); the count.
int32_t AdvFavouritesParse(const uint8_t* bytes, size_t size);
// The path of a favourites path from the script (AdvScriptPathAllowed), the
// one that is written and read: inside the program folder (relative names
// resolve from there) or the save folder by its real path, with no ".."
// component; false otherwise.
bool AdvFavouritesPath(const char* scriptPath, std::string* out);
// Appends "|" and each upper-cased name of the ".mix" list of voice (read
// through the engine's file layer) to voice (size bytes, always terminated).
void AdvMixListRead(char* voice, size_t size);
// Parses ".mix" bytes (up to eight 32-byte NUL-padded names) onto voice.
void AdvMixListAppend(char* voice, size_t size, const uint8_t* bytes, size_t length);

// Binds the favourite commands of group 0x12.
void AdvFavouriteCommandsBind();

}  // namespace adv
