// The effect module (dll/libFX.so): the GPU renderer's four shader effects
// as GLSL text, found by resource name through TevFxFindResource
// (TEV/media/render/gl/fx_module_abi.h). The renderer compiles them when its
// device is made and after every reset; nothing here runs any code of its
// own. Each effect offers the technique and the parameters the renderer sets
// by name.
#include "media/render/gl/fx_module_abi.h"

#include <cstring>

namespace {

// Position, colour and one texture pair, as the sprite quads and the screen
// quad give them.
constexpr const char* QuadVertex = R"(
in vec4 inPosition;
in vec4 inColor;
in vec2 inTexCoord0;
out vec4 colour;
out vec2 uv;
void main() {
  gl_Position = tev_Position(inPosition);
  colour = inColor;
  uv = inTexCoord0;
}
)";

// "DrawPrimitiveUP_2D": the texture modulated by the vertex colour.
constexpr const char* DrawFragment = R"(
uniform sampler2D g_Texture;
in vec4 colour;
in vec2 uv;
void main() { tev_Write(texture(g_Texture, uv) * colour); }
)";

// "DrawRaster": the raster wave. Pixel (column j, row i) of the virtual
// screen takes the pixel (j + dx(i), i + dy(j)) of the texture, with
// dx(i) = (sine[phase + i] x ax) >> 16 and dy(j) = (sine[phase + j] x ay) >> 16
// in the engine's 16.16 sine table of 512 entries, phase = trunc(offset x
// 511), ax = trunc(virtual height x undulate_x x 0.1) and ay = trunc(virtual
// width x undulate_y x 0.1); a pixel whose source lies outside the virtual
// screen stays transparent. The renderer gives the table (tev_Sine) and the
// virtual screen's place in the target (tev_Virtual: left, top, width,
// height), and draws this over the whole virtual screen.
constexpr const char* RasterFragment = R"(
uniform sampler2D g_Texture;
uniform float offset;
uniform float undulate_x;
uniform float undulate_y;
uniform int tev_Sine[512];
uniform vec4 tev_Virtual;
in vec4 colour;
in vec2 uv;
int Offset(int index, int amplitude) { return (tev_Sine[index & 511] * amplitude) >> 16; }
void main() {
  ivec4 screen = ivec4(tev_Virtual);
  ivec2 pixel = ivec2(gl_FragCoord.xy) - screen.xy;
  // Amplitudes beyond 32767 would overflow the products; they move every
  // pixel out of the picture anyway.
  int ax = int(clamp(float(screen.w) * undulate_x * 0.1, -32767.0, 32767.0));
  int ay = int(clamp(float(screen.z) * undulate_y * 0.1, -32767.0, 32767.0));
  int phase = int(clamp(offset * 511.0, -1.0e9, 1.0e9));
  int column = pixel.x + Offset(phase + pixel.y, ax);
  int row = pixel.y + Offset(phase + pixel.x, ay);
  if (column < 0 || row < 0 || column >= screen.z || row >= screen.w) {
    tev_Write(vec4(0.0));
    return;
  }
  tev_Write(texelFetch(g_Texture, screen.xy + ivec2(column, row), 0) * colour);
}
)";

// "DrawRadialBlur": ten taps from each pixel towards the centre
// (offset_x, offset_y in texels), spread by level.
constexpr const char* RadialBlurFragment = R"(
uniform sampler2D g_Texture;
uniform float g_TextureWidth;
uniform float g_TextureHeight;
uniform float offset_x;
uniform float offset_y;
uniform float level;
in vec4 colour;
in vec2 uv;
void main() {
  vec2 centre = vec2(offset_x / g_TextureWidth, offset_y / g_TextureHeight);
  vec2 step = (centre - uv) * level * 0.01;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 10; ++i) sum += texture(g_Texture, uv + step * float(i));
  tev_Write(sum * 0.1 * colour);
}
)";

// "BiCubic": the final picture scaled with a Catmull-Rom filter over 4 x 4
// texels. The vertex carries eight texture pairs, the taps of two columns
// from 1.5 texels left of the pixel's coordinate; the shader takes the
// coordinate from the sixth pair (half a texel left and up of it), works in
// texel space from there, and TexDiffU is the two-column step to the others.
constexpr const char* BicubicVertex = R"(
in vec4 inPosition;
in vec2 inTexCoord5;
out vec2 uv;
uniform vec4 TexSize;
void main() {
  gl_Position = tev_Position(inPosition);
  uv = inTexCoord5 + vec2(0.5 / TexSize.x, 0.5 / TexSize.y);
}
)";
constexpr const char* BicubicFragment = R"(
uniform sampler2D g_Texture;
uniform vec4 TexSize;
uniform vec4 TexDiffU;
in vec2 uv;
vec4 Weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);
}
void main() {
  vec2 size = TexSize.xy;
  vec2 position = uv * size - 0.5;
  vec2 base = floor(position);
  vec2 f = position - base;
  vec4 wx = Weights(f.x);
  vec4 wy = Weights(f.y);
  ivec2 last = ivec2(size) - 1;
  // TexDiffU is two texels across: the taps are one texel apart.
  float step = TexDiffU.x * size.x * 0.5;
  vec4 sum = vec4(0.0);
  for (int y = 0; y < 4; ++y) {
    vec4 row = vec4(0.0);
    for (int x = 0; x < 4; ++x) {
      ivec2 at = clamp(ivec2(base + vec2(float(x - 1) * step, float(y - 1))), ivec2(0), last);
      row += texelFetch(g_Texture, at, 0) * wx[x];
    }
    sum += row * wy[y];
  }
  tev_Write(clamp(sum, 0.0, 1.0));
}
)";

const TevFxResource Resources[] = {
    {"BICUBIC", "BiCubic", BicubicVertex, BicubicFragment},
    {"DRAW_PRIMITIVE_UP2D", "DrawPrimitiveUP_2D", QuadVertex, DrawFragment},
    {"RASTER", "DrawRaster", QuadVertex, RasterFragment},
    {"RADIAL_BLUR", "DrawRadialBlur", QuadVertex, RadialBlurFragment},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TevFxResource* TevFxFindResource(const char* name) {
  if (!name) return nullptr;
  for (const TevFxResource& resource : Resources) {
    if (std::strcmp(resource.name, name) == 0) return &resource;
  }
  return nullptr;
}
