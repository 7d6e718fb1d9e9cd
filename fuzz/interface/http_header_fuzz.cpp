// The HTTP response header's parsing on arbitrary bytes: the bytes are cut
// into lines at CR as the download reads them, split into pairs, and the
// body length taken. A length is only ever given for status 200 and is never
// negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/http_download.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size > adv::HttpHeaderLimit) return 0;
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const char byte = static_cast<char>(data[i]);
    if (byte == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (byte != '\n') {
      line.push_back(byte);
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::vector<adv::HttpHeader> headers;
  if (!adv::AdvHttpParseHeaders(lines, &headers)) return 0;
  if (headers.size() != lines.size()) std::abort();
  int32_t length = -1;
  if (adv::AdvHttpContentLength(headers, &length) && length < 0) std::abort();
  adv::HttpTarget target;
  adv::AdvHttpSplitUrl(std::string(reinterpret_cast<const char*>(data), size), &target);
  return 0;
}
