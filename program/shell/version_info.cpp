// The version block "<program>.ver", the Comments flags and "System.ini"
// (see version_info.h).
#include "shell/version_info.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "TEV.h"
#include "shell/ini_reader.h"
#include "shell/program_values.h"
#include "shell/save_folder.h"
#include "shell/script_paths.h"
#include "shell/string_helpers.h"
#include "shell/system_files.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/window_class.h"

namespace adv {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool KeyIs(std::string_view line, std::string_view key, std::string_view* value) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals != key.size()) return false;
  if (::strncasecmp(line.data(), key.data(), key.size()) != 0) return false;
  *value = line.substr(equals + 1);
  return true;
}

bool IsHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

void CopyField(char (&out)[ProgramPathSize], std::string_view text) {
  size_t length = std::min(text.size(), sizeof(out) - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// Splits a company text at "/" into the company and the sub-company, with
// the removeChars characters taken out of both.
void SplitCompany(const char* text, const char* removeChars, bool trimBoth) {
  ProgramValues& values = AdvProgramValues();
  char* fields[2] = {values.companyName, values.subCompanyName};
  for (int i = 0; i < 2; ++i) {
    char field[ProgramPathSize];
    AdvGetField(field, text, i, '/', sizeof(field));
    int32_t length = static_cast<int32_t>(std::strlen(field));
    if (removeChars)
      length = AdvRemoveChars(field, removeChars, length, static_cast<int32_t>(std::strlen(removeChars)));
    field[std::min<int32_t>(length, ProgramPathSize - 1)] = '\0';
    std::string value = field;
    if (trimBoth) {
      const char* space = " \n\r\t\f\v";
      size_t first = value.find_first_not_of(space);
      size_t last = value.find_last_not_of(space);
      value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    std::snprintf(fields[i], ProgramPathSize, "%s", value.c_str());
  }
}

std::string Trimmed(const char* text) {
  std::string value = text;
  const char* space = " \n\r\t\f\v";
  size_t first = value.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(space) - first + 1);
}

void StartUpBox(const char* utf8Text) {
  sys::messageBox(nullptr, sys::cp932(utf8Text), sys::cp932("起動エラー"), sys::MbTopmost | sys::MbIconQuestion);
}

// The program's own path as the system's bytes, and its folder and file name.
struct ProgramPath {
  std::string path;
  std::string folder;
  std::string fileName;
};

ProgramPath TakeProgramPath() {
  ProgramPath program;
  std::string utf8 = sys::executablePath();
  program.path = sys::gameSpelling(utf8);
  program.folder = sys::gameSpelling(sys::folderOf(utf8));
  size_t slash = utf8.find_last_of('/');
  program.fileName = sys::gameSpelling(slash == std::string::npos ? utf8 : utf8.substr(slash + 1));
  return program;
}

}  // namespace

VersionError AdvVersionBlockParse(std::string_view text, VersionStrings* strings) {
  *strings = VersionStrings{};
  if (text.empty()) return VersionMissing;
  std::vector<std::string_view> lines = SplitLines(text);
  // The first translation names the section of the strings.
  std::string section;
  for (std::string_view line : lines) {
    if (!line.empty() && line[0] == '[') break;
    std::string_view value;
    if (!KeyIs(line, "Translation", &value)) continue;
    std::string digits;
    for (char c : value)
      if (c != ' ' && c != '\t') digits += c;
    // Appended piece by piece to the empty section: GCC 12 warns falsely
    // (-Wrestrict, inside libstdc++) about "[" + a string temporary and
    // about assigning "[".
    if (digits.size() >= 8 && IsHex(std::string_view(digits).substr(0, 8))) {
      section += '[';
      section.append(digits, 0, 8);
      section += ']';
    }
    break;
  }
  if (section.empty()) return VersionNoTranslation;

  bool inSection = false;
  bool hasCompany = false, hasProduct = false, hasOriginal = false;
  for (std::string_view line : lines) {
    if (!line.empty() && line[0] == '[') {
      inSection = line.size() >= section.size() && ::strncasecmp(line.data(), section.c_str(), section.size()) == 0;
      continue;
    }
    if (!inSection) continue;
    std::string_view value;
    if (KeyIs(line, "CompanyName", &value)) {
      strings->companyName = sys::fromUtf8(value);
      hasCompany = true;
    } else if (KeyIs(line, "ProductName", &value)) {
      strings->productName = sys::fromUtf8(value);
      hasProduct = true;
    } else if (KeyIs(line, "OriginalFilename", &value)) {
      strings->originalFilename = sys::fromUtf8(value);
      hasOriginal = true;
    } else if (KeyIs(line, "Comments", &value)) {
      strings->comments = sys::fromUtf8(value);
      strings->hasComments = true;
    }
  }
  if (!hasCompany || strings->companyName.empty()) return VersionNoCompany;
  if (!hasProduct || strings->productName.empty()) return VersionNoProduct;
  if (!hasOriginal || strings->originalFilename.empty()) return VersionNoOriginalName;
  return VersionOk;
}

void AdvCommentsFlagsApply(const char* comments) {
  ProgramValues& values = AdvProgramValues();
  struct Resolution {
    const char* flag;
    int32_t index;
  };
  // " SVGA" is tested before " VGA".
  constexpr Resolution Resolutions[] = {{" SVGA", 2}, {" VGA", 1}, {" W600P", 3}, {" FHD", 5}};
  for (const Resolution& resolution : Resolutions) {
    if (std::strstr(comments, resolution.flag)) {
      values.resolutionIndex = resolution.index;
      break;
    }
  }
  if (std::strstr(comments, " -RUBY")) values.rubyFlag = 0;
  if (std::strstr(comments, " -GRPOS")) values.graphicPositionFlag = 0;
  if (std::strstr(comments, " -DL")) {
    values.runMode = 1;
    values.downloadFlag = 1;
  }
  if (std::strstr(comments, "-BOOT2SKIP")) values.secondInstanceFlag = 1;
  if (std::strstr(comments, "-DISWND")) {
    values.noWindowDialogFlag = 1;
    values.runMode = 3;
    TevDisableChangeWindowMode(1);
  }
}

void AdvSystemIniRead() {
  ProgramValues& values = AdvProgramValues();
  char text[ProgramPathSize] = {};
  if (AdvIniReadValue("PRODUCT_NAME", "initialize", text, sizeof(text), "System.ini")) {
    std::string product = Trimmed(text);
    if (!product.empty()) std::snprintf(values.productName, sizeof(values.productName), "%s", product.c_str());
  }
  std::memset(text, 0, sizeof(text));
  if (AdvIniReadValue("COMPANY_NAME", "initialize", text, sizeof(text), "System.ini")) {
    AdvTrimRight(text);
    SplitCompany(text, nullptr, true);
  }
  CopyField(values.programFileName, TakeProgramPath().fileName);
}

std::string AdvIconFilePath() {
  const ProgramValues& values = AdvProgramValues();
  return std::string(values.programFolder) + "\\" + values.programFileName + ".png";
}

int32_t AdvVersionInfoRead() {
  ProgramValues& values = AdvProgramValues();
  // The program folder; the save folder starts beside the program.
  ProgramPath program = TakeProgramPath();
  CopyField(values.programFolder, program.folder);
  CopyField(values.saveFolder, std::string(values.programFolder) + "\\save");

  // The version block.
  // An empty file counts as a missing one.
  const sys::WholeFile file = sys::readWholeFile(program.path + ".ver", MaxVersionFileSize);
  VersionError error = VersionMissing;
  if (file.ok())
    error = file.bytes.empty() ? VersionMissing : VersionOk;
  else if (file.status != sys::ReadStatus::Missing)
    error = VersionUnreadable;
  VersionStrings strings;
  if (error == VersionOk)
    error = AdvVersionBlockParse(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()), &strings);
  switch (error) {
    case VersionOk:
      break;
    case VersionMissing:
      StartUpBox("ファイル情報が見つかりませんでした。[0x0001]");
      return 0;
    case VersionUnreadable:
      StartUpBox("ファイル情報が見つかりませんでした。[0x0002]");
      return 0;
    case VersionNoTranslation:
      StartUpBox("ファイル情報が見つかりませんでした。[0x0003]");
      return 0;
    case VersionNoCompany:
      StartUpBox("ファイル情報に会社名が見つかりませんでした。[0x0004]");
      return 0;
    case VersionNoProduct:
      StartUpBox("ファイル情報に製品名が見つかりませんでした。[0x0006]");
      return 0;
    case VersionNoOriginalName:
      StartUpBox("ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]");
      return 0;
  }
  SplitCompany(strings.companyName.c_str(), "\t", false);
  CopyField(values.productName, strings.productName);
  CopyField(values.originalFileName, strings.originalFilename);

  // "archive.dat" and "System.ini" with a search path set of their own,
  // already held to the game's folders known so far.
  AdvGameFoldersApply();
  TevSystemPathInit();
  AdvArchiveListLoad(0);
  AdvSystemIniRead();
  // The product name is settled: every window from here on (the save
  // folder's boxes, the first-start question) bears it as its class, with the
  // program's icon.
  sys::windowClassRegister(values.productName, AdvIconFilePath());
  // While the game's folders are known: a game with movies has their
  // libraries loaded beside the engine's start (window, renderer).
  TevVideoPreload();
  TevSystemPathUninit();

  // The edition flags; the save folder.
  if (strings.hasComments) AdvCommentsFlagsApply(strings.comments.c_str());
  AdvSaveFolderSetup(values.programFolder, values.downloadFlag);

  // The save folder, level by level.
  if (!sys::folderExists(values.saveFolder) && !AdvSaveFolderCreate(values.saveFolder)) {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  sys::cp932("セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n%s"),
                  values.saveFolder);
    sys::messageBox(nullptr, text, sys::cp932("起動エラー"), sys::MbTopmost | sys::MbIconWarning);
    return 0;
  }
  // From here on the file layer opens absolute names only inside the game's
  // folders.
  AdvGameFoldersApply();
  return 1;
}

}  // namespace adv
