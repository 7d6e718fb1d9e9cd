// Every export listed in the interface tables must be defined by the built
// engine library under its own name, and the interface must mean the same in
// C as in C++.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "TEV.h"
#include "core/c_interface.h"

namespace {

const char* const ExportNames[] = {
#define TEV_EXPORT(result, name, parameters, arguments) #name,
#define TEV_EXPORT_VARIADIC(result, name, parameters) #name,
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC
};

TEST(ExportsTest, LibraryDefinesEveryListedExport) {
  std::string path = std::string(TEV_BUILD_DIR) + "/game/dll/libTEV.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : ExportNames) EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

// c_interface.c compiles the header as C11 with pedantic errors; what it
// saw must be what the engine, built as C++, uses.
TEST(ExportsTest, CSeesEveryExportAndTheSameRecordLayouts) {
  EXPECT_EQ(TevCExportCount(), static_cast<int>(std::size(ExportNames)));
  TevCLayout c{};
  TevCLayoutGet(&c);
  EXPECT_EQ(c.listNode, sizeof(TevListNode));
  EXPECT_EQ(c.fileInfo, sizeof(TevFileInfo));
  EXPECT_EQ(c.rect, sizeof(TevRect));
  EXPECT_EQ(c.point, sizeof(TevPoint));
  EXPECT_EQ(c.spriteInfo, sizeof(SpriteInfo));
  EXPECT_EQ(c.spriteInfoName, offsetof(SpriteInfo, name));
  EXPECT_EQ(c.spriteInfoPerspective, offsetof(SpriteInfo, perspective));
  EXPECT_EQ(c.systemParameters, sizeof(TevSystemParameters));
  EXPECT_EQ(c.systemParametersFirstFunction, offsetof(TevSystemParameters, firstFunction));
  EXPECT_EQ(c.systemParametersMovieWmv, offsetof(TevSystemParameters, movieWmv));
}

}  // namespace
