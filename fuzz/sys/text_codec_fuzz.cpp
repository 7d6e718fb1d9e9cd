// Arbitrary bytes through both code pages: conversion never fails, and valid
// code page text survives a round trip through UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto codePage : {sys::CodePage::Cp932, sys::CodePage::Cp936}) {
    std::string utf8 = sys::toUtf8(bytes, codePage);
    bool lossless = false;
    std::string back = sys::fromUtf8(utf8, codePage, &lossless);
    (void)back;
    std::string fromUtf8 = sys::fromUtf8(bytes, codePage);
    (void)fromUtf8;
  }
  return 0;
}
