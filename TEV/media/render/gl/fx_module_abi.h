// The interface of the effect module (dll/libFX.so), shared by the module and
// the GPU renderer that loads it. The module holds the renderer's shader
// effects as GLSL text, one resource per effect, found by the resource's
// name. Each resource's shaders are GLSL 3.30 bodies: the renderer puts its
// prelude in front (the version line, tev_Position for positions in the
// renderer's conventions, tev_Write for the alpha test) and binds the vertex
// inputs inPosition, inColor and inTexCoord0 to inTexCoord7.
#pragma once

extern "C" {

struct TevFxResource {
  const char* name;            // "BICUBIC", "DRAW_PRIMITIVE_UP2D", "RASTER", "RADIAL_BLUR"
  const char* technique;       // the effect's technique
  const char* vertexShader;    // GLSL body
  const char* fragmentShader;  // GLSL body
};

// The module's one entry point: the resource of that name, or null.
using TevFxFindResourceFunction = const TevFxResource* (*)(const char* name);
}

// The entry point's symbol name.
inline constexpr const char* TevFxFindResourceSymbol = "TevFxFindResource";
