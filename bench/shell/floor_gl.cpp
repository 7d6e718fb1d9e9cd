// The GL floor of launch_bench: the least an SDL2 program does to put its
// first textured picture on a window through OpenGL 3.3. It brings up SDL's
// video, opens a GL window of the given size (1280 x 720 by default), makes
// a core context, uploads a picture of the window's size into a texture,
// builds a shader program, draws the texture over the window and swaps.
// launch_bench preloads its first-present shim, which notes the time of that
// first picture and ends the program.
#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* VertexSource = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
constexpr const char* FragmentSource = R"(#version 330 core
uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(picture, uv); }
)";

template <typename Function>
Function Get(const char* name) {
  return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 1280;
  const int height = argc > 2 ? std::atoi(argv[2]) : 720;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) return 1;
  auto genTextures = Get<PFNGLGENTEXTURESPROC>("glGenTextures");
  auto bindTexture = Get<PFNGLBINDTEXTUREPROC>("glBindTexture");
  auto texImage2D = Get<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  auto texParameteri = Get<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
  auto createShader = Get<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shaderSource = Get<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compileShader = Get<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = Get<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attachShader = Get<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto linkProgram = Get<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto useProgram = Get<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto genVertexArrays = Get<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto bindVertexArray = Get<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto viewport = Get<PFNGLVIEWPORTPROC>("glViewport");
  auto drawArrays = Get<PFNGLDRAWARRAYSPROC>("glDrawArrays");
  if (!genTextures || !bindTexture || !texImage2D || !texParameteri || !createShader || !shaderSource ||
      !compileShader || !createProgram || !attachShader || !linkProgram || !useProgram || !genVertexArrays ||
      !bindVertexArray || !viewport || !drawArrays)
    return 1;
  std::vector<uint32_t> picture(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture[size_t(y) * width + x] =
          0xFF000000u | uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 | 0x40u;
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
  const GLuint program = createProgram();
  for (auto [kind, source] : {std::pair{GLenum(GL_VERTEX_SHADER), VertexSource},
                              std::pair{GLenum(GL_FRAGMENT_SHADER), FragmentSource}}) {
    const GLuint shader = createShader(kind);
    shaderSource(shader, 1, &source, nullptr);
    compileShader(shader);
    attachShader(program, shader);
  }
  linkProgram(program);
  useProgram(program);
  GLuint vertexArray = 0;
  genVertexArrays(1, &vertexArray);
  bindVertexArray(vertexArray);
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
  viewport(0, 0, drawableWidth, drawableHeight);
  drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  SDL_GL_SwapWindow(window);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
