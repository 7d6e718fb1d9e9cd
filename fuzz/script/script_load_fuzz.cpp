// "Script.src", its four table files and "graphic.dat" from arbitrary bytes:
// installed as the loader installs them, then every look-up the commands make
// (labels, text and file operands with marking, the File.dat search, read
// flags) is tried on what the tables claim. Nothing may read or write outside
// the buffers.
//
// Input: five parts, each a u16 little-endian length and that many bytes
// (Script.src, File.dat, Text.dat, Mem.dat, Point.dat); the rest is graphic.dat.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TEV.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "format/script_image.h"
#include "presentation/graphic_table.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"
#include "sys/byte_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  fuzz::Input input(data, size);

  adv::StartTaskData* block = fuzz::StartTask();
  adv::ScriptContext* ctx = &block->context;
  block->accessList = TevListCreate();

  std::span<const uint8_t> part;
  if (input.TakeU16Part(&part))
    adv::AdvScriptCodeInstall(ctx->code, fuzz::EngineBlock(part), static_cast<uint32_t>(part.size()));
  for (int table = 0; table < adv::TableFileCount; ++table) {
    if (!input.TakeU16Part(&part)) break;
    adv::AdvScriptTableInstall(ctx->tables, static_cast<adv::TableFile>(table), fuzz::EngineBlock(part),
                               static_cast<uint32_t>(part.size()));
  }
  const std::span<const uint8_t> graphic = input.Rest();
  adv::AdvGraphicTableInstall(fuzz::EngineBlock(graphic, 1), static_cast<uint32_t>(graphic.size()));

  // The bitmaps as "system.dat" sizes them from the table counts, kept small.
  const adv::ScriptTables& tables = ctx->tables;
  uint32_t fileCount = adv::TableImageCount(tables.buffer[adv::TableFileList], tables.size[adv::TableFileList]);
  uint32_t textCount = adv::TableImageCount(tables.buffer[adv::TableTextList], tables.size[adv::TableTextList]);
  std::vector<uint8_t> accessBitmap(std::min<uint32_t>(fileCount, 4096) / 4 + 1);
  std::vector<uint8_t> readFlags(std::min<uint32_t>(textCount, 4096) / 8 + 1);
  block->accessBitmap = accessBitmap.data();
  block->accessBitmapLength = static_cast<uint32_t>(accessBitmap.size());
  block->readFlagBitmap = readFlags.data();
  block->readFlagBitmapLength = static_cast<uint32_t>(readFlags.size());

  uint32_t labels = adv::PointListLabelCount(tables.size[adv::TablePointList]);
  for (uint32_t label = 0; label <= labels + 1 && label < 64; ++label) adv::AdvLabelOffset(tables, label);
  adv::AdvLabelOffset(tables, 0xFFFFFFFFu);

  char text[64];
  // Every record Text.dat holds, as the commands read them, and the ids' flags.
  uint32_t textSize = tables.size[adv::TableTextList];
  for (uint32_t offset = adv::TableHeaderSize, n = 0; adv::TextListOffsetOk(textSize, offset) && n < 64; ++n) {
    adv::AdvGetTextOperand(text, tables, offset, sizeof(text));
    uint32_t id = sys::ByteReader(text, sizeof(text)).u32(0);
    adv::AdvReadFlagSet(id);
    adv::AdvReadFlagTest(id);
    offset += 4 + static_cast<uint32_t>(strnlen(text + 4, sizeof(text) - 5)) + 1;
  }
  for (uint32_t value : {0u, 15u, textSize, textSize - 1, adv::EmptyTextValue, adv::StringRef(1),
                         adv::EmptyFileNameValue, 0xFFFFFFFFu})
    adv::AdvGetTextOperand(text, tables, value, 5);

  std::strcpy(ctx->strings.registers[1], "name.png");
  char name[32];
  uint32_t records = adv::FileListRecordCount(tables.size[adv::TableFileList]);
  for (uint32_t r = 0; r <= records && r < 64; ++r) {
    adv::AdvGetFileOperand(name, tables, r, 1);
    adv::AdvFileListFind(tables, name);
  }
  adv::AdvGetFileOperand(name, tables, adv::StringRef(1), 1);
  adv::AdvGetFileOperand(name, tables, fileCount, 1);

  adv::AdvAccessFree();
  adv::AdvGraphicTableFree();
  adv::AdvScriptFilesFree(ctx);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
