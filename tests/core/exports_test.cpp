// Every export listed in the interface tables must be defined by the built
// engine library under its own name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
