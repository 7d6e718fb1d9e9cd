/* What c_interface.c (the interface compiled as C) reports to the C++ tests. */
#ifndef TEV_TESTS_C_INTERFACE_H
#define TEV_TESTS_C_INTERFACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes and key offsets of the public records as C lays them out. */
typedef struct TevCLayout {
  size_t listNode;
  size_t fileInfo;
  size_t rect;
  size_t point;
  size_t spriteInfo;
  size_t spriteInfoName;
  size_t spriteInfoPerspective;
  size_t systemParameters;
  size_t systemParametersFirstFunction;
  size_t systemParametersMovieWmv;
} TevCLayout;

/* The number of exports whose address C took (every listed one). */
int TevCExportCount(void);
void TevCLayoutGet(TevCLayout* layout);

#ifdef __cplusplus
}
#endif

#endif
