/*
 * TEV: the engine library's exported interface, plain C.
 *
 * The records and handles are in tev/types.h. Every export is listed once in
 * the tables of tev/exports.inc as TEV_EXPORT(result, name, (parameters),
 * (arguments)); this header turns each line into a declaration, and the game
 * program turns the same lines into its table of lazily bound functions.
 * TEV_EXPORT_VARIADIC marks the few exports with a variable argument list,
 * which the game program forwards by hand.
 */
#ifndef TEV_H
#define TEV_H

#include <stdint.h>

#include "tev/types.h"

#if defined(TEV_BUILDING_LIBRARY)
#define TEVAPI __attribute__((visibility("default")))
#else
#define TEVAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TEV_EXPORT(result, name, parameters, arguments) TEVAPI result name parameters;
#define TEV_EXPORT_VARIADIC(result, name, parameters) TEVAPI result name parameters;
#include "tev/exports.inc"
#undef TEV_EXPORT
#undef TEV_EXPORT_VARIADIC

#ifdef __cplusplus
}
#endif

#endif /* TEV_H */
