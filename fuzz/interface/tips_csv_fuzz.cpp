// The tips CSV reader on arbitrary bytes: every record it gives has four
// fields no longer than the input, and each record's kana row is -1 or a row
// of the index tables (0-9).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "interface/tips_table.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const std::vector<adv::TipsCsvRecord> records = adv::AdvTipsCsvParse(data, size);
  for (size_t i = 0; i < records.size(); ++i) {
    const adv::TipsCsvRecord& record = records[i];
    if (record.nNo != static_cast<int32_t>(i)) std::abort();
    if (record.strHead.size() + record.strReading.size() + record.strText.size() + record.strExtra.size() > size)
      std::abort();
    const int32_t row = adv::AdvTipsKanaRow(record.strReading);
    if (row < -1 || row > 9) std::abort();
    if (i > 0 && adv::AdvShiftJisCompare(record.strReading, records[i - 1].strReading) !=
                     -adv::AdvShiftJisCompare(records[i - 1].strReading, record.strReading))
      std::abort();
  }
  return 0;
}
