// Read flags of the texts and access states of the data files, kept in the
// start task's bitmaps (stored in "system.dat"), and the access list of files
// that File.dat does not name (stored in "access.dat"). Every text id and
// record number is checked against its bitmap's length, since both can come
// back from save files.
#include <cstring>

#include "TEV.h"
#include "shell/program_values.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The byte holding a record's two access bits, or null outside the bitmap.
uint8_t* AccessByte(uint32_t record, bool report) {
  StartTaskData* data = AdvGetStartTaskData();
  if (data && data->accessBitmap && (record >> 2) < data->accessBitmapLength) return &data->accessBitmap[record >> 2];
  if (report) AdvLog(LogKeyError, "access record out of range %u", record);
  return nullptr;
}

uint32_t AccessShift(uint32_t record) { return 2 * (record & 3); }

// The name's length when it has at most 32 characters, else 33.
size_t BoundedNameLength(const char* name) { return strnlen(name, sizeof(AccessEntry::name) + 1); }

}  // namespace

int32_t AdvReadFlagTest(uint32_t id) {
  StartTaskData* data = AdvGetStartTaskData();
  if (!data || !data->readFlagBitmap || (id >> 3) >= data->readFlagBitmapLength) {
    AdvLog(LogKeyError, "read flag id out of range %u", id);
    return 0;
  }
  return (data->readFlagBitmap[id >> 3] >> (id & 7)) & 1;
}

void AdvReadFlagSet(uint32_t id) {
  StartTaskData* data = AdvGetStartTaskData();
  if (!data || !data->readFlagBitmap || (id >> 3) >= data->readFlagBitmapLength) {
    AdvLog(LogKeyError, "read flag id out of range %u", id);
    return;
  }
  data->readFlagBitmap[id >> 3] |= static_cast<uint8_t>(1u << (id & 7));
}

void AdvAccessMark(uint32_t record) {
  uint8_t* byte = AccessByte(record, true);
  if (!byte) return;
  if ((*byte >> AccessShift(record)) & AccessSeen) return;
  *byte |= static_cast<uint8_t>((AccessSeen | AccessNew) << AccessShift(record));
}

void AdvAccessClear(uint32_t record) {
  uint8_t* byte = AccessByte(record, true);
  if (byte) *byte &= static_cast<uint8_t>(~(3u << AccessShift(record)));
}

uint32_t AdvAccessState(uint32_t record) {
  uint8_t* byte = AccessByte(record, false);
  return byte ? (*byte >> AccessShift(record)) & 3u : 0;
}

AccessEntry* AdvAccessFind(const char* name) {
  StartTaskData* data = AdvGetStartTaskData();
  if (!data || !data->accessList || !name) return nullptr;
  for (TevListNode* node = data->accessList->next; node; node = node->next) {
    auto* entry = reinterpret_cast<AccessEntry*>(node->data);
    if (!entry || entry->name[0] != name[0]) continue;
    if (std::strncmp(entry->name, name, sizeof(entry->name)) == 0) return entry;
  }
  return nullptr;
}

int32_t AdvAccessAdd(const char* name, uint8_t state) {
  if (!name || BoundedNameLength(name) > sizeof(AccessEntry::name)) return 0;
  StartTaskData* data = AdvGetStartTaskData();
  if (!data || !data->accessList) {
    AdvLog(LogKeyError, "access list missing '%.32s'", name);
    return 0;
  }
  auto* entry = static_cast<AccessEntry*>(TevMemoryAlloc(sizeof(AccessEntry), 1));
  if (entry) {
    std::memcpy(entry->name, name, BoundedNameLength(name));
    entry->state = state;
    if (TevListPush(data->accessList, reinterpret_cast<intptr_t>(entry), 0)) return 1;
    TevMemoryFree(entry);
  }
  sys::messageBox(nullptr, sys::cp932("メモリが不足している可能性があります。[]"), AdvProgramValues().productName, sys::MbOk | sys::MbIconWarning | sys::MbTopmost);
  return 0;
}

void AdvAccessEntryEnsure(const char* name) {
  if (AdvAccessFind(name)) return;
  if (!AdvAccessAdd(name, AccessSeen | AccessNew))
    AdvLog(LogKeyCommand, "entry filename buffer over '%.32s'", name);
}

void AdvAccessEntryReset(const char* name) {
  if (AccessEntry* entry = AdvAccessFind(name)) entry->state = 0;
}

void AdvAccessFree() {
  StartTaskData* data = AdvGetStartTaskData();
  if (!data || !data->accessList) return;
  while (data->accessList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(data->accessList)));
  TevListRelease(data->accessList);
  data->accessList = nullptr;
}

}  // namespace adv
