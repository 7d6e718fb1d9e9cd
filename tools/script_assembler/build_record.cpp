// script_asm's build record: written as build_record.h lays it out, and read
// back as outside bytes (a folder may hold anything under the record's name),
// every line and number checked before use. Its checksums are OpenSSL's
// SHA-256.
#include "build_record.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <new>
#include <span>

#include "format/script_format.h"
#include "script_assembler.h"

namespace scriptasm {
namespace {

constexpr std::string_view Header = "script_asm build record ";
// A label's code offset is this (Script.src's header) + its Point.dat entry.
constexpr uint64_t LabelBase = adv::LabelBase;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The record's text with every line ended by "\n": a "\r" before a line
// end dropped, and a line end given to a last line without one.
std::string WithLineEnds(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 1);
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.append(line);
    text += '\n';
    at = end + 1;
  }
  return text;
}

// A decimal number without sign or leading zeros, at most max.
bool Decimal(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value <= max;
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A label name as the assembler takes one: letters, digits, '_' and '.'.
bool IsLabelName(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.'))
      return false;
  return true;
}

// Splits a line at its first count - 1 spaces; the last field takes the rest.
bool Fields(std::string_view line, size_t count, std::vector<std::string_view>* fields) {
  fields->clear();
  while (fields->size() + 1 < count) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    fields->push_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  fields->push_back(line);
  return true;
}

class Reader {
 public:
  Reader(std::string_view body, BuildRecord* record) : rest_(body), record_(record) {}

  // The lines after the first, up to the checksum line; "" or what is wrong.
  std::string Read() {
    Next();  // the first line, checked by the caller
    if (!Next() || !Fields(line_, 2, &fields_) || fields_[0] != "source" || fields_[1].empty())
      return Wrong("the source's name");
    for (char c : fields_[1])
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Wrong("the source's name");
    record_->source = fields_[1];
    uint64_t value = 0;
    if (!Next() || !Fields(line_, 2, &fields_) || fields_[0] != "stamp" || !Decimal(fields_[1], UINT32_MAX, &value))
      return Wrong("the stamp");
    record_->stamp = static_cast<uint32_t>(value);
    for (int i = 0; i < BuildFileCount; ++i) {
      const char* name = BuildFileName(i);
      RecordedFile file;
      if (!Next() || !Fields(line_, 4, &fields_) || fields_[0] != "file" || fields_[1] != name ||
          !Decimal(fields_[2], UINT64_MAX, &file.size) || !IsSha256Hex(fields_[3]))
        return Wrong(std::string("the size and checksum of ") + name);
      file.name = name;
      file.sha256 = fields_[3];
      record_->files.push_back(std::move(file));
    }
    while (Next()) {
      if (Fields(line_, 4, &fields_) && fields_[0] == "label" && record_->texts.empty()) {
        RecordedLabel label;
        if (!Decimal(fields_[1], UINT32_MAX, &value) || value == 0 ||
            (!record_->labels.empty() && value <= record_->labels.back().number) ||
            !Decimal(fields_[2], LabelBase + UINT32_MAX, &label.offset) || label.offset < LabelBase ||
            !IsLabelName(fields_[3]))
          return Wrong("a label (a number above the last one, its code offset, its name)");
        label.number = static_cast<uint32_t>(value);
        label.name = fields_[3];
        record_->labels.push_back(std::move(label));
      } else if (Fields(line_, 3, &fields_) && fields_[0] == "text") {
        RecordedText text;
        if (!Decimal(fields_[1], UINT32_MAX, &value)) return Wrong("a text (its id and offset)");
        text.id = static_cast<uint32_t>(value);
        if (!Decimal(fields_[2], UINT32_MAX, &value) ||
            (!record_->texts.empty() && value <= record_->texts.back().offset))
          return Wrong("a text (its id and an offset above the last one)");
        text.offset = static_cast<uint32_t>(value);
        record_->texts.push_back(text);
      } else {
        return Wrong("a label, a text or the checksum");
      }
    }
    return "";
  }

 private:
  bool Next() {
    if (rest_.empty()) {
      ended_ = true;
      return false;
    }
    const size_t end = rest_.find('\n');  // every line of the body ends in one
    line_ = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    ++number_;
    return true;
  }
  std::string Wrong(const std::string& expected) const {
    return "line " + std::to_string(number_ + (ended_ ? 1 : 0)) + " is not " + expected + " as script_asm writes it";
  }

  std::string_view rest_;
  std::string_view line_;
  int number_ = 0;
  bool ended_ = false;  // the line wanted is past the last one
  std::vector<std::string_view> fields_;
  BuildRecord* record_;
};

}  // namespace

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest fails only when the library cannot make its context (memory).
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += Digits[digest[i] >> 4];
    hex += Digits[digest[i] & 15];
  }
  return hex;
}

std::string RecordedSourceName(std::string_view path) {
  // A source reached through a link, from another working folder or spelled
  // with "." and ".." is the same file under one name; the part of a path
  // that does not exist is kept as given, made absolute.
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path name = fs::weakly_canonical(fs::path(path), error);
  if (error || !name.is_absolute()) name = fs::absolute(fs::path(path), error).lexically_normal();
  if (error) name = fs::path(path);
  std::string escaped;
  for (char c : name.string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F && c != '\\') {
      escaped += c;
      continue;
    }
    char text[8];
    std::snprintf(text, sizeof(text), "\\x%02X", byte);
    escaped += text;
  }
  return escaped;
}

std::string RecordedSourcePath(std::string_view recorded) {
  std::string path;
  for (size_t at = 0; at < recorded.size(); ++at) {
    unsigned value = 0;
    const char* digits = recorded.data() + at + 2;
    if (recorded[at] == '\\' && at + 4 <= recorded.size() && recorded[at + 1] == 'x' &&
        std::from_chars(digits, digits + 2, value, 16).ptr == digits + 2) {
      path += static_cast<char>(value);
      at += 3;
    } else {
      path += recorded[at];
    }
  }
  return path;
}

std::string SealBuildRecord(std::string_view lines) {
  const std::string text = WithLineEnds(lines);
  return text + "end " + Sha256Hex(Bytes(text)) + "\n";
}

std::string FormatBuildRecord(const BuildRecord& record) {
  std::string text = std::string(Header) + std::to_string(BuildRecordVersion) + "\n";
  text += "source " + record.source + "\n";
  text += "stamp " + std::to_string(record.stamp) + "\n";
  for (const RecordedFile& file : record.files)
    text += "file " + file.name + " " + std::to_string(file.size) + " " + file.sha256 + "\n";
  for (const RecordedLabel& label : record.labels)
    text += "label " + std::to_string(label.number) + " " + std::to_string(label.offset) + " " + label.name + "\n";
  for (const RecordedText& entry : record.texts)
    text += "text " + std::to_string(entry.id) + " " + std::to_string(entry.offset) + "\n";
  return SealBuildRecord(text);
}

bool ParseBuildRecord(std::string_view given, BuildRecord* record, std::string* problem) {
  *record = BuildRecord();
  auto refuse = [&](const std::string& why) {
    *problem = why;
    *record = BuildRecord();
    return false;
  };
  if (given.empty()) return refuse("is empty");
  if (given.size() > MaxBuildRecordSize)
    return refuse("is larger than any record script_asm writes (" + std::to_string(given.size()) + " bytes)");
  // Its checksum is over its text, whatever ends its lines.
  const std::string text = WithLineEnds(given);
  const std::string_view bytes = text;
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  uint64_t version = 0;
  if (first.substr(0, Header.size()) != Header)
    return refuse("is not a script_asm build record: it does not begin with \"" + std::string(Header) + "\"");
  if (!Decimal(first.substr(Header.size()), UINT32_MAX, &version))
    return refuse("line 1 is not the record's version as script_asm writes it");
  if (version != BuildRecordVersion)
    return refuse("is a record of version " + std::to_string(version) +
                  ", which this script_asm does not read (it reads version " + std::to_string(BuildRecordVersion) +
                  ")");
  const size_t lastEnd = bytes.size() - 1;
  const size_t previous = bytes.rfind('\n', lastEnd - 1);
  const size_t lastStart = lastEnd == 0 || previous == std::string_view::npos ? 0 : previous + 1;
  const std::string_view last = bytes.substr(lastStart, lastEnd - lastStart);
  if (lastStart == 0 || last.substr(0, 4) != "end " || !IsSha256Hex(last.substr(4)))
    return refuse("is cut short: it does not end with its checksum line (\"end\" and 64 hexadecimal digits)");
  const std::string_view body = bytes.substr(0, lastStart);
  if (last.substr(4) != Sha256Hex(Bytes(body)))
    return refuse("does not match the checksum on its last line: it was changed after script_asm wrote it");
  const std::string wrong = Reader(body, record).Read();
  if (!wrong.empty()) return refuse(wrong);
  return true;
}

}  // namespace scriptasm
