/*
 * The engine's exported interface compiled as plain C (C11, pedantic errors,
 * no extensions): TEV.h and everything it includes must stay C, so any C host
 * can use it. Every export is taken by address through its C declaration, and
 * the layouts C sees are handed to exports_test.cpp, which compares them with
 * what C++ sees.
 */
#include "TEV.h"

#include <stddef.h>

#include "c_interface.h"

typedef void (*AnyFunction)(void);

/* Every export, as C declares it. */
static const AnyFunction Exports[] = {
#define TEV_EXPORT(result, name, parameters, arguments) (AnyFunction)name,
#define TEV_EXPORT_VARIADIC(result, name, parameters) (AnyFunction)name,
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC
};

int TevCExportCount(void) {
  int count = 0;
  size_t i;
  for (i = 0; i < sizeof(Exports) / sizeof(Exports[0]); ++i)
    if (Exports[i]) ++count;
  return count;
}

void TevCLayoutGet(TevCLayout* layout) {
  layout->listNode = sizeof(TevListNode);
  layout->fileInfo = sizeof(TevFileInfo);
  layout->rect = sizeof(TevRect);
  layout->point = sizeof(TevPoint);
  layout->spriteInfo = sizeof(SpriteInfo);
  layout->spriteInfoName = offsetof(SpriteInfo, name);
  layout->spriteInfoPerspective = offsetof(SpriteInfo, perspective);
  layout->systemParameters = sizeof(TevSystemParameters);
  layout->systemParametersFirstFunction = offsetof(TevSystemParameters, firstFunction);
  layout->systemParametersMovieWmv = offsetof(TevSystemParameters, movieWmv);
}
