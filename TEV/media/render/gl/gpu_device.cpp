// The GPU device over OpenGL 3.3 core (gpu_device.h): the GL function table,
// Direct3D's coordinate conventions in the shaders, textures with CPU copies,
// render targets, states, the vertex formats, programs and the present.
#include "media/render/gl/gpu_device.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "TEV.h"
#include "sys/gl_context.h"
#include "sys/window.h"

namespace tev::gpu {

// The GL functions the device calls, looked up by name.
#define TEV_GL_FUNCTIONS(X)                                                                \
  X(PFNGLGETSTRINGPROC, GetString)                                                         \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                                       \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                     \
  X(PFNGLGETERRORPROC, GetError)                                                           \
  X(PFNGLENABLEPROC, Enable)                                                               \
  X(PFNGLDISABLEPROC, Disable)                                                             \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                         \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                 \
  X(PFNGLBLENDCOLORPROC, BlendColor)                                                       \
  X(PFNGLCOLORMASKPROC, ColorMask)                                                         \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                       \
  X(PFNGLCLEARPROC, Clear)                                                                 \
  X(PFNGLVIEWPORTPROC, Viewport)                                                           \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                     \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                                     \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                               \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                                     \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                 \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                       \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                 \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                 \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                             \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                       \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                             \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                   \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                               \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                             \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                       \
  X(PFNGLCREATESHADERPROC, CreateShader)                                                   \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                   \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                                 \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                     \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                           \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                                   \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                 \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                                   \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                       \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                     \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                   \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                         \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                 \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                       \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                       \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                         \
  X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                                       \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                         \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                                         \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                                         \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                           \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                             \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                       \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                             \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                       \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                 \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                       \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                       \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                 \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                     \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                             \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                           \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                               \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                       \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                                                   \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                     \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                               \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                                     \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                         \
  X(PFNGLFENCESYNCPROC, FenceSync)                                                         \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                                               \
  X(PFNGLDELETESYNCPROC, DeleteSync)

// Holds one function pointer per TEV_GL_FUNCTIONS entry, each starting null; the same list drives
// both the members and Load, so a function added to the list is declared and loaded with no other
// change.
struct GlFunctions {
// Each list entry (PFN type, name) becomes a member of that type named without the gl prefix, for
// example GetString of type PFNGLGETSTRINGPROC.
#define TEV_GL_MEMBER(type, name) type name = nullptr;
  TEV_GL_FUNCTIONS(TEV_GL_MEMBER)
#undef TEV_GL_MEMBER

  // False, with the first missing name in why, when a function is missing.
  bool Load(std::string* why) {
// Stringising builds the GL name, so GetString is looked up as "glGetString"; the first lookup
// that returns null writes its name into why and leaves Load, so members after it stay null.
#define TEV_GL_LOAD(type, name)                                                  \
  name = reinterpret_cast<type>(sys::glGetProcAddress("gl" #name));             \
  if (!name) {                                                                   \
    *why = "no GL function gl" #name;                                            \
    return false;                                                                \
  }
    // Loads in list order; a true result means every member is non-null.
    TEV_GL_FUNCTIONS(TEV_GL_LOAD)
#undef TEV_GL_LOAD
    return true;
  }
};

namespace {

// Vertex attribute slots shared by every program.
enum Attribute : GLuint { AttributePosition = 0, AttributeColor = 1, AttributeTexCoord0 = 2 };
// The count of texture-coordinate attribute slots: CreateProgram binds inTexCoord0 to inTexCoord7
// to slots 2 to 9, and the layout macro enables or gives constants to all eight.
constexpr int TexCoordSlots = 8;

// Prepended to every shader. Positions go from Direct3D's conventions to
// GL's: clip space is moved half a pixel right and down (Direct3D's pixel
// centres lie on whole coordinates, GL's half a pixel in) and y is flipped so
// that row 0 of every texture target is its first row in memory, its top;
// in the window's own framebuffer, whose first row is its bottom, y is
// flipped back. Pre-transformed positions are pixels with the centre of pixel
// (0, 0) at (0, 0). The alpha test is Direct3D's: reference 1, greater or
// equal, on the 8-bit alpha.
constexpr const char* VertexPrelude = R"(#version 330 core
uniform mat4 tev_Transform;
uniform vec2 tev_TargetSize;
uniform bool tev_ScreenSpace;
uniform bool tev_WindowRows;
vec4 tev_TargetPosition(vec4 position) {
  if (tev_ScreenSpace)
    return vec4((position.x + 0.5) * 2.0 / tev_TargetSize.x - 1.0, (position.y + 0.5) * 2.0 / tev_TargetSize.y - 1.0,
                position.z * 2.0 - 1.0, 1.0);
  vec4 p = tev_Transform * vec4(position.xyz, 1.0);
  return vec4(p.x + p.w / tev_TargetSize.x, -p.y + p.w / tev_TargetSize.y, 2.0 * p.z - p.w, p.w);
}
vec4 tev_Position(vec4 position) {
  vec4 p = tev_TargetPosition(position);
  if (tev_WindowRows) p.y = -p.y;
  return p;
}
)";
// The alpha test discards a fragment whose alpha scaled to 8 bits is below 0.5. For example, alpha
// 0.001 gives 0.255 and is discarded, while alpha 1/255 gives 1.0 and is kept, which is the
// Direct3D test of alpha at least 1.
constexpr const char* FragmentPrelude = R"(#version 330 core
uniform bool tev_AlphaTest;
out vec4 tev_FragColor;
void tev_Write(vec4 colour) {
  if (tev_AlphaTest && colour.a * 255.0 < 0.5) discard;
  tev_FragColor = colour;
}
)";

// The device's own program: Direct3D's texture stages 0 and 1 as the
// renderer sets them (stage 0 modulates texture and vertex colour; stage 1,
// when on, blends by its texture's alpha and adds the alphas).
constexpr const char* FixedVertex = R"(
in vec4 inPosition;
in vec4 inColor;
in vec2 inTexCoord0;
in vec2 inTexCoord1;
out vec4 colour;
out vec2 uv0;
out vec2 uv1;
void main() {
  gl_Position = tev_Position(inPosition);
  colour = inColor;
  uv0 = inTexCoord0;
  uv1 = inTexCoord1;
}
)";
// With combine 1 the colour moves toward stage 1's texel by that texel's alpha, and the alphas add
// up to at most 1. For example, c.a 0.5 and t.a 0.75 give alpha 1.0, and rgb lies three quarters
// of the way to t.rgb.
constexpr const char* FixedFragment = R"(
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform bool useTexture0;
uniform int combine;
in vec4 colour;
in vec2 uv0;
in vec2 uv1;
void main() {
  vec4 c = colour;
  if (useTexture0) c *= texture(tex0, uv0);
  if (combine == 1) {
    vec4 t = texture(tex1, uv1);
    c = vec4(mix(c.rgb, t.rgb, t.a), min(c.a + t.a, 1.0));
  }
  tev_Write(c);
}
)";

// Maps the renderer's blend factor to its GL enum for BlendFunc.
GLenum FactorOf(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::InverseSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::SourceColor: return GL_SRC_COLOR;
    case BlendFactor::DestinationColor: return GL_DST_COLOR;
    case BlendFactor::InverseDestinationColor: return GL_ONE_MINUS_DST_COLOR;
  }
  // A value outside the switch falls back to GL_ONE.
  return GL_ONE;
}

// Maps the renderer's blend operation to its GL equation.
GLenum OperationOf(BlendOp op) {
  switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Minimum: return GL_MIN;
    case BlendOp::Maximum: return GL_MAX;
  }
  // A value outside the switch falls back to addition.
  return GL_FUNC_ADD;
}

// Takes one 8-bit channel of a packed ARGB word as a float from 0 to 1. For example, 0x80FF4000
// with shift 24 gives 0x80, that is 128/255, about 0.502.
float Channel(uint32_t color, int shift) { return float((color >> shift) & 0xFF) / 255.0f; }

}  // namespace

Matrix Matrix::Identity() {
  Matrix identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  return identity;
}

// The product is row by column, product[r][c] = sum over k of m[r][k] * other[k][c], so a row
// vector times world * view * projection goes through world first.
Matrix Matrix::operator*(const Matrix& other) const {
  Matrix product{};
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[row][k] * other.m[k][column];
      product.m[row][column] = sum;
    }
  return product;
}

// Lower-cases the GL renderer string and looks for any of the known software drivers' names inside
// it. For example, "LLVMpipe (LLVM ...)" contains "llvmpipe" and gives true; an empty name gives
// false.
bool IsSoftwareRasteriser(std::string_view rendererName) {
  std::string lower(rendererName);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Mesa's old swrast driver names itself "Software Rasterizer".
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

std::unique_ptr<Device> Device::Create(sys::Window* window, std::string* why) {
  // Allocation uses nothrow, so a failure is reported through why instead of an exception.
  std::unique_ptr<Device> device(new (std::nothrow) Device);
  if (!device) {
    *why = "out of memory";
    return nullptr;
  }
  // If Init fails, the unique_ptr destroys the device, and its destructor drops any context Init
  // already made.
  if (!device->Init(window, why)) return nullptr;
  return device;
}

// Steps run in a fixed order. The context comes first, then the function table looked up for it,
// then the version check, the capability figures, the fixed program and the shared GL objects.
// Each failure writes why and returns false.
bool Device::Init(sys::Window* window, std::string* why) {
  window_ = window;
  context_ = sys::glContextCreate(window, {});
  if (!context_) {
    *why = "no OpenGL 3.3 core context on the window";
    return false;
  }
  gl_.reset(new (std::nothrow) GlFunctions);
  // Load writes the first missing function's name into why.
  if (!gl_ || !gl_->Load(why)) return false;
  GLint major = 0;
  GLint minor = 0;
  gl_->GetIntegerv(GL_MAJOR_VERSION, &major);
  gl_->GetIntegerv(GL_MINOR_VERSION, &minor);
  // The version is compared as major * 10 + minor. For example, 3.2 gives 32 and is refused, 3.3
  // gives 33 and passes, and 4.0 gives 40 and passes.
  if (major * 10 + minor < 33) {
    *why = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is below 3.3";
    return false;
  }
  // GL_RENDERER may give null, and then rendererName stays as it was and the software test sees
  // that text.
  if (const auto* name = reinterpret_cast<const char*>(gl_->GetString(GL_RENDERER))) caps_.rendererName = name;
  caps_.softwareRasteriser = IsSoftwareRasteriser(caps_.rendererName);
  GLint maxTexture = 0;
  gl_->GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  // GL reports one limit for both sides, so width and height get the same maximum.
  caps_.maxTextureWidth = maxTexture;
  caps_.maxTextureHeight = maxTexture;
  // Textures of any size are allowed; GL 3.3 core takes sizes that are not powers of two.
  caps_.texturePow2 = false;
  // This is 0 when the driver reports no free-memory figure.
  caps_.availableTextureMemory = AvailableTextureMemory();
  // GL 3.3 runs every vertex format of the renderer from one stream, and its
  // shaders do what shader model 3.0 did.
  caps_.maxStreams = 16;
  // This matches the fragment prelude's test, which keeps an alpha of 1 or more in 8 bits.
  caps_.alphaCompareGreaterEqual = true;
  caps_.vertexShaderVersion = 0x300;
  caps_.pixelShaderVersion = 0x300;

  std::string log;
  // The fixed program goes through the same prelude and attribute binding as effect programs.
  Program* fixed = CreateProgram(FixedVertex, FixedFragment, &log);
  if (!fixed) {
    *why = "the device's shader did not build: " + log;
    return false;
  }
  // Only the GL name is kept; the wrapper is freed with delete and not with ReleaseProgram, so the
  // GL program lives on as fixedProgram_ until DropContext.
  fixedProgram_ = fixed->name_;
  delete fixed;
  // One vertex array and one stream buffer serve every strip and fan draw; each draw refills the
  // buffer and points the attributes again.
  gl_->GenVertexArrays(1, &vertexArray_);
  gl_->GenBuffers(1, &streamBuffer_);
  // There is one sampler object per texture stage. Bind attaches it to the stage's unit, so its
  // filter and wrap apply whatever texture is bound; both start as point and clamp.
  gl_->GenSamplers(2, samplers_);
  for (int stage = 0; stage < 2; ++stage) SetSampler(stage, Filter::Point, Addressing::Clamp);
  // Rows of 32-bit pixels always start on 4-byte boundaries, so uploads and reads of any width
  // need no padding.
  gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 4);
  // Sprites may come with either winding and no depth buffer is used, so culling and depth testing
  // stay off.
  gl_->Disable(GL_CULL_FACE);
  gl_->Disable(GL_DEPTH_TEST);
  gl_->Enable(GL_BLEND);
  // Blending starts as ordinary source-over alpha blending.
  SetBlend({BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha});
  // Any error left by the set-up calls fails creation. AvailableTextureMemory drains its own
  // errors first, so they are not counted here.
  if (gl_->GetError() != GL_NO_ERROR) {
    *why = "GL reported an error while the device was set up";
    return false;
  }
  return true;
}

// Free video memory where the driver names it: NVIDIA's current available
// memory, or the first word (total free) of ATI's texture pool, both in KiB.
// Other drivers (and software GL) keep no such figure: 0. Init only.
uint64_t Device::AvailableTextureMemory() {
  constexpr GLenum CurrentAvailableVideoMemoryNvx = 0x9049;
  constexpr GLenum TextureFreeMemoryAti = 0x87FC;
  bool nvx = false;
  bool ati = false;
  GLint count = 0;
  gl_->GetIntegerv(GL_NUM_EXTENSIONS, &count);
  // The extensions are read one by one by index, and only the two memory extensions are noted.
  for (GLint i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(gl_->GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (!name) continue;
    if (std::strcmp(name, "GL_NVX_gpu_memory_info") == 0) nvx = true;
    if (std::strcmp(name, "GL_ATI_meminfo") == 0) ati = true;
  }
  // The ATI query writes four words and the NVX query writes one; only the first is used, and the
  // others are never read.
  GLint kibibytes[4] = {0, 0, 0, 0};
  if (nvx)
    gl_->GetIntegerv(CurrentAvailableVideoMemoryNvx, kibibytes);
  else if (ati)
    gl_->GetIntegerv(TextureFreeMemoryAti, kibibytes);
  // A driver that names the extension but refuses the query leaves an error
  // that the set-up check after this must not see.
  for (int i = 0; i < 8 && gl_->GetError() != GL_NO_ERROR; ++i) {
  }
  // The figure is in KiB, so a shift by 10 gives bytes. For example, 2097152 KiB gives 2147483648
  // bytes; a zero or negative figure gives 0.
  return kibibytes[0] > 0 ? static_cast<uint64_t>(kibibytes[0]) << 10 : 0;
}

// Dropping the context on destruction frees the device's GL objects when the context can be made
// current, and the context in any case.
Device::~Device() { DropContext(); }

void Device::DropContext() {
  if (!context_) return;
  // GL objects are deleted only when this context is current or can be made current; otherwise the
  // context's destruction takes them with it.
  if (gl_ && (IsCurrent() || MakeCurrent())) {
    DeletePendingTextures();
    if (fixedProgram_) gl_->DeleteProgram(fixedProgram_);
    if (vertexArray_) gl_->DeleteVertexArrays(1, &vertexArray_);
    if (streamBuffer_) gl_->DeleteBuffers(1, &streamBuffer_);
    // Both samplers are generated together, so the first name stands for the pair.
    if (samplers_[0]) gl_->DeleteSamplers(2, samplers_);
  }
  // The names are zeroed so that nothing later refers to objects of the destroyed context.
  fixedProgram_ = vertexArray_ = streamBuffer_ = 0;
  samplers_[0] = samplers_[1] = 0;
  target_ = nullptr;
  textures_[0] = textures_[1] = {};
  // The context's objects (textures still uploaded among them) go with it.
  sys::glContextDestroy(context_);
  // The lock is held to the end of the function. Clearing the queue and nulling context_ both
  // happen under it, so a concurrent ReleaseTexture either queues before the clear or sees no
  // context and queues nothing.
  std::lock_guard lock(releasedMutex_);
  releasedNames_.clear();
  context_ = nullptr;
}

// This is false when there is no context, without calling into the system layer.
bool Device::MakeCurrent() { return context_ && sys::glContextMakeCurrent(context_); }
void Device::ReleaseCurrent() {
  // The system's current context is released only when it is this device's, so another context
  // current on the thread is left alone.
  if (IsCurrent()) sys::glContextMakeCurrent(nullptr);
}
bool Device::IsCurrent() const { return context_ && sys::glContextCurrent() == context_; }

void Device::SetSwapInterval(int32_t interval) { sys::glContextSetSwapInterval(interval); }

// Only the CPU copy is made here. The GL texture is created and filled at the texture's first
// Bind, so creation needs no current context; sizes that are not positive give null.
Texture* Device::CreateTexture(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* texture = new (std::nothrow) Texture;
  if (!texture) return nullptr;
  texture->device_ = this;
  if (!PixelBufferCreate(&texture->pixels_, width, height)) {
    delete texture;
    return nullptr;
  }
  return texture;
}

// A GL name is not deleted here but queued under releasedMutex_, and DeletePendingTextures deletes
// it before a later draw. Without a context the name is dropped, since it went with its context.
void Device::ReleaseTexture(Texture* texture) {
  if (!texture) return;
  if (texture->name_) {
    std::lock_guard lock(releasedMutex_);
    if (context_) releasedNames_.push_back(texture->name_);
  }
  PixelBufferRelease(&texture->pixels_);
  delete texture;
}

// The queue is swapped out under the lock and the GL delete runs after the lock is released, so a
// releasing thread never waits on a GL call.
void Device::DeletePendingTextures() {
  std::vector<uint32_t> names;
  {
    std::lock_guard lock(releasedMutex_);
    names.swap(releasedNames_);
  }
  if (!names.empty()) gl_->DeleteTextures(GLsizei(names.size()), names.data());
}

// The size must fit the GL texture limit. The target's texture is its colour attachment, so it can
// later be sampled as a texture stage.
RenderTarget* Device::CreateRenderTarget(int32_t width, int32_t height, bool alpha) {
  if (width <= 0 || height <= 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight) return nullptr;
  auto* target = new (std::nothrow) RenderTarget;
  if (!target) return nullptr;
  target->width_ = width;
  target->height_ = height;
  target->alpha_ = alpha;
  // Errors left by earlier calls are drained, so the check below sees only this creation's errors.
  while (gl_->GetError() != GL_NO_ERROR) {
  }
  gl_->GenTextures(1, &target->texture_);
  gl_->BindTexture(GL_TEXTURE_2D, target->texture_);
  // A single level makes the texture complete without mipmaps.
  gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // A null data pointer allocates the storage without filling it; the clear below gives it its
  // first contents.
  gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  gl_->GenFramebuffers(1, &target->framebuffer_);
  gl_->BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer_);
  gl_->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture_, 0);
  const bool complete = gl_->CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl_->BindTexture(GL_TEXTURE_2D, 0);
  // An incomplete framebuffer or any GL error deletes what was made and returns null, with
  // framebuffer 0 bound and no target current.
  if (!complete || gl_->GetError() != GL_NO_ERROR) {
    ReleaseRenderTarget(target);
    SetRenderTarget(nullptr);
    return nullptr;
  }
  // The new target is made current just long enough to clear it, and then the previous target is
  // bound again.
  const RenderTarget* previous = target_;
  target_ = target;
  gl_->BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer_);
  gl_->Viewport(0, 0, width, height);
  // A target with alpha starts as transparent black; one without alpha starts as opaque black,
  // alpha 1.
  Clear(alpha ? 0u : 0xFF000000u);
  SetRenderTarget(previous);
  return target;
}

// A window target gets no texture or framebuffer of its own, so the texture size limit does not
// apply. Present only swaps for it, and ReadPixels reads its rows bottom-up.
RenderTarget* Device::CreateWindowTarget(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* target = new (std::nothrow) RenderTarget;
  if (!target) return nullptr;
  target->width_ = width;
  target->height_ = height;
  target->window_ = true;
  const RenderTarget* previous = target_;
  SetRenderTarget(target);
  Clear(0xFF000000u);
  SetRenderTarget(previous);
  return target;
}

// The target is unbound if current, every stage that samples it is emptied, and its GL objects are
// deleted when GL can be used. The object itself is freed in every case.
void Device::ReleaseRenderTarget(RenderTarget* target) {
  if (!target) return;
  if (target_ == target) {
    if (GlUsable()) SetRenderTarget(nullptr);
    target_ = nullptr;
  }
  // Stages holding the target are emptied, so a later draw does not bind a deleted texture.
  for (TextureRef& bound : textures_)
    if (bound.target == target) bound = {};
  if (GlUsable()) {
    if (target->framebuffer_) gl_->DeleteFramebuffers(1, &target->framebuffer_);
    if (target->texture_) gl_->DeleteTextures(1, &target->texture_);
  }
  delete target;
}

// Builds a program from shader bodies. The matching prelude goes in front as a separate source
// string, and the fixed attribute locations are bound before the link. On failure it gives null
// with the GL info log, or a reason, in log.
Program* Device::CreateProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
  auto compile = [&](GLenum kind, const char* prelude, const char* source) -> GLuint {
    GLuint shader = gl_->CreateShader(kind);
    const char* parts[2] = {prelude, source};
    gl_->ShaderSource(shader, 2, parts, nullptr);
    gl_->CompileShader(shader);
    GLint ok = 0;
    gl_->GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      // The log buffer keeps its last byte as the terminator, so at most 1023 characters of the
      // info log are kept.
      char text[1024] = {};
      gl_->GetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
      *log = text;
      gl_->DeleteShader(shader);
      return 0;
    }
    return shader;
  };
  if (!vertexSource || !fragmentSource) {
    *log = "no shader text";
    return nullptr;
  }
  const GLuint vertex = compile(GL_VERTEX_SHADER, VertexPrelude, vertexSource);
  // When the vertex shader fails, log already holds its compile log.
  if (!vertex) return nullptr;
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, FragmentPrelude, fragmentSource);
  if (!fragment) {
    gl_->DeleteShader(vertex);
    return nullptr;
  }
  GLuint name = gl_->CreateProgram();
  gl_->AttachShader(name, vertex);
  gl_->AttachShader(name, fragment);
  gl_->BindAttribLocation(name, AttributePosition, "inPosition");
  gl_->BindAttribLocation(name, AttributeColor, "inColor");
  // Locations must be bound before LinkProgram to take effect. For example, inTexCoord3 goes to
  // slot 2 + 3 = 5.
  for (int i = 0; i < TexCoordSlots; ++i) {
    const std::string attribute = "inTexCoord" + std::to_string(i);
    gl_->BindAttribLocation(name, AttributeTexCoord0 + GLuint(i), attribute.c_str());
  }
  gl_->LinkProgram(name);
  // The shaders can be deleted right after the link; they stay with the program until it is
  // deleted.
  gl_->DeleteShader(vertex);
  gl_->DeleteShader(fragment);
  GLint linked = 0;
  gl_->GetProgramiv(name, GL_LINK_STATUS, &linked);
  if (!linked) {
    char text[1024] = {};
    gl_->GetProgramInfoLog(name, sizeof(text) - 1, nullptr, text);
    *log = text;
    gl_->DeleteProgram(name);
    return nullptr;
  }
  auto* program = new (std::nothrow) Program;
  if (!program) {
    gl_->DeleteProgram(name);
    *log = "out of memory";
    return nullptr;
  }
  program->name_ = name;
  return program;
}

void Device::ReleaseProgram(Program* program) {
  if (!program) return;
  // The GL program is deleted only when GL can be used; the wrapper is freed in every case.
  if (program->name_ && GlUsable()) gl_->DeleteProgram(program->name_);
  delete program;
}

// Builds a vertex and an index buffer with a vertex array that records their bindings and
// attribute pointers, so DrawGrid only binds the array. The position is read at offset 0, and
// indices are 32-bit.
GridBuffers* Device::CreateGrid(const SpriteVertex* vertices, int32_t vertexCount, const uint32_t* indices,
                                int32_t indexCount) {
  auto* grid = new (std::nothrow) GridBuffers;
  if (!grid) return nullptr;
  // Earlier errors are drained, so the check at the end judges only this grid's calls.
  while (gl_->GetError() != GL_NO_ERROR) {
  }
  gl_->GenVertexArrays(1, &grid->vertexArray_);
  gl_->BindVertexArray(grid->vertexArray_);
  gl_->GenBuffers(1, &grid->vertices_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, grid->vertices_);
  // The vertex buffer is marked dynamic because UpdateGridVertices rewrites it; the index buffer
  // never changes after this.
  gl_->BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(SpriteVertex)), vertices,
                  GL_DYNAMIC_DRAW);
  gl_->GenBuffers(1, &grid->indices_);
  gl_->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, grid->indices_);
  gl_->BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 4, indices, GL_STATIC_DRAW);
  const auto stride = GLsizei(sizeof(SpriteVertex));
  gl_->EnableVertexAttribArray(AttributePosition);
  gl_->VertexAttribPointer(AttributePosition, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  gl_->EnableVertexAttribArray(AttributeColor);
  // Size GL_BGRA with normalised unsigned bytes reads the colour's four bytes in memory as blue,
  // green, red and alpha, so a little-endian ARGB word arrives as rgba from 0 to 1.
  gl_->VertexAttribPointer(AttributeColor, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<void*>(offsetof(SpriteVertex, color)));
  gl_->EnableVertexAttribArray(AttributeTexCoord0);
  gl_->VertexAttribPointer(AttributeTexCoord0, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<void*>(offsetof(SpriteVertex, u)));
  // The array is unbound so that later buffer bindings cannot change the grid's recorded state.
  gl_->BindVertexArray(0);
  grid->vertexCount_ = vertexCount;
  grid->indexCount_ = indexCount;
  // Any GL error frees the partly made grid and gives null.
  if (gl_->GetError() != GL_NO_ERROR) {
    ReleaseGrid(grid);
    return nullptr;
  }
  return grid;
}

void Device::UpdateGridVertices(GridBuffers* grid, const SpriteVertex* vertices, int32_t vertexCount) {
  // Only a vertex count equal to the one at creation is written; any other count leaves the buffer
  // as it was, since its size is fixed.
  if (!grid || vertexCount != grid->vertexCount_) return;
  gl_->BindBuffer(GL_ARRAY_BUFFER, grid->vertices_);
  gl_->BufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(SpriteVertex)), vertices);
}

void Device::ReleaseGrid(GridBuffers* grid) {
  if (!grid) return;
  if (GlUsable()) {
    if (grid->vertexArray_) gl_->DeleteVertexArrays(1, &grid->vertexArray_);
    if (grid->vertices_) gl_->DeleteBuffers(1, &grid->vertices_);
    if (grid->indices_) gl_->DeleteBuffers(1, &grid->indices_);
  }
  delete grid;
}

// A null target binds framebuffer 0 and leaves the viewport and colour mask as they were; any
// other target also sets its full-size viewport and its alpha mask.
void Device::SetRenderTarget(const RenderTarget* target) {
  target_ = target;
  gl_->BindFramebuffer(GL_FRAMEBUFFER, target ? target->framebuffer_ : 0);
  if (!target) return;
  gl_->Viewport(0, 0, target->width_, target->height_);
  // A target without alpha keeps alpha 1: it is never written.
  gl_->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target->alpha_ ? GL_TRUE : GL_FALSE);
}

// Does nothing without a target or while lost. The colour mask is opened for the clear so a target
// without alpha gets alpha 1, and the target's mask is set again afterwards. For example,
// 0x00336699 on a target without alpha clears to (0.2, 0.4, 0.6, 1.0).
void Device::Clear(uint32_t color) {
  if (!target_ || IsLost()) return;
  gl_->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_->ClearColor(Channel(color, 16), Channel(color, 8), Channel(color, 0),
                  target_->alpha_ ? Channel(color, 24) : 1.0f);
  gl_->Clear(GL_COLOR_BUFFER_BIT);
  gl_->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target_->alpha_ ? GL_TRUE : GL_FALSE);
}

void Device::SetBlend(const BlendState& blend) {
  gl_->BlendEquation(OperationOf(blend.op));
  gl_->BlendFunc(FactorOf(blend.source), FactorOf(blend.destination));
}

// The destination is ignored and the source colour is scaled channel by channel by the constant.
// For example, 0xFF808080 passes about half of the source's rgb and all of its alpha.
void Device::SetBlendConstantReplace(uint32_t constant) {
  gl_->BlendColor(Channel(constant, 16), Channel(constant, 8), Channel(constant, 0), Channel(constant, 24));
  gl_->BlendEquation(GL_FUNC_ADD);
  gl_->BlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
}

void Device::SetSampler(int stage, Filter filter, Addressing addressing) {
  // Only stages 0 and 1 exist; other values are ignored.
  if (stage < 0 || stage > 1) return;
  // Magnification and minification use the same filter, since textures have one level.
  const GLint glFilter = filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
  const GLint wrap = addressing == Addressing::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  gl_->SamplerParameteri(samplers_[stage], GL_TEXTURE_MAG_FILTER, glFilter);
  gl_->SamplerParameteri(samplers_[stage], GL_TEXTURE_MIN_FILTER, glFilter);
  gl_->SamplerParameteri(samplers_[stage], GL_TEXTURE_WRAP_S, wrap);
  gl_->SamplerParameteri(samplers_[stage], GL_TEXTURE_WRAP_T, wrap);
}

// This only records the texture for the stage; the GL bind and any upload happen at the next draw.
void Device::SetTexture(int stage, TextureRef texture) {
  if (stage >= 0 && stage < 2) textures_[stage] = texture;
}

// Row-vector order, as in Direct3D: world is applied first, then view, then projection.
void Device::SetTransforms(const Matrix& world, const Matrix& view, const Matrix& projection) {
  transform_ = world * view * projection;
}

// Gives false only when a draw should be skipped, because the texture's upload failed. A render
// target is bound as it is. An empty reference or a texture without pixels binds nothing and
// passes. The first bind creates the GL texture and uploads it in full, and later binds upload
// again only after a change.
bool Device::Bind(int stage, const TextureRef& ref) {
  gl_->ActiveTexture(GL_TEXTURE0 + GLenum(stage));
  gl_->BindSampler(GLuint(stage), samplers_[stage]);
  if (ref.target) {
    gl_->BindTexture(GL_TEXTURE_2D, ref.target->texture_);
    return true;
  }
  Texture* texture = ref.texture;
  if (!texture || !texture->pixels_.pixels || texture->uploadFailed_.load()) {
    gl_->BindTexture(GL_TEXTURE_2D, 0);
    // True for an empty reference or a texture without pixels, and false once the texture's upload
    // failed, so its draws are dropped.
    return !texture || !texture->uploadFailed_.load();
  }
  if (!texture->name_) {
    gl_->GenTextures(1, &texture->name_);
    gl_->BindTexture(GL_TEXTURE_2D, texture->name_);
    gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The change flag is cleared before the first upload, because that upload already carries the
    // current pixels.
    texture->changed_.store(false);
    return Upload(texture, true);
  }
  gl_->BindTexture(GL_TEXTURE_2D, texture->name_);
  // The exchange reads and clears the flag in one step, so a change flagged after it is caught by
  // the next bind.
  if (texture->changed_.exchange(false)) return Upload(texture, false);
  return true;
}

// Copies the texture's CPU copy into its bound GL texture (made at this size
// when create); an upload that runs out of memory takes the GL texture away
// for good.
bool Device::Upload(Texture* texture, bool create) {
  // Errors of earlier calls are not this upload's (a few at most are kept).
  for (int i = 0; i < 8 && gl_->GetError() != GL_NO_ERROR; ++i) {
  }
  // Creation allocates storage at the texture's size; later uploads overwrite the same storage
  // with TexSubImage2D.
  if (create) {
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->Width(), texture->Height(), 0, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, texture->pixels_.pixels);
  } else {
    gl_->TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture->Width(), texture->Height(), GL_BGRA,
                       GL_UNSIGNED_INT_8_8_8_8_REV, texture->pixels_.pixels);
  }
  bool outOfMemory = false;
  // At most eight errors are read, and any out-of-memory among them marks the upload as failed.
  for (int i = 0; i < 8; ++i) {
    const GLenum error = gl_->GetError();
    if (error == GL_NO_ERROR) break;
    if (error == GL_OUT_OF_MEMORY) outOfMemory = true;
  }
  // Each count left in uploadFailures_ turns one upload into an out-of-memory failure, whatever GL
  // reported.
  if (uploadFailures_ > 0) {
    --uploadFailures_;
    outOfMemory = true;
  }
  if (!outOfMemory) return true;
  // The GL texture is deleted and uploadFailed_ is set, so every later Bind of this texture binds
  // nothing and fails.
  gl_->BindTexture(GL_TEXTURE_2D, 0);
  gl_->DeleteTextures(1, &texture->name_);
  texture->name_ = 0;
  texture->uploadFailed_.store(true);
  // A warning is counted only for textures that ask for one; TakeUploadWarnings reports the total.
  if (texture->warnOutOfMemory_.load()) ++uploadWarnings_;
  return false;
}

// Gives the warnings counted since the last call and starts the count again from 0.
int32_t Device::TakeUploadWarnings() {
  const int32_t warnings = uploadWarnings_;
  uploadWarnings_ = 0;
  return warnings;
}

// This is -1 when the program has no active uniform of that name, and GL ignores uniform calls at
// location -1.
int32_t Device::Uniform(uint32_t program, const char* name) { return gl_->GetUniformLocation(program, name); }

void Device::ApplyClipUniforms(uint32_t program, bool screenSpace) {
  // The matrix is stored row by row and GL reads it column by column, so the shader gets its
  // transpose, and tev_Transform * v equals the row vector v times world * view * projection.
  gl_->UniformMatrix4fv(Uniform(program, "tev_Transform"), 1, GL_FALSE, &transform_.m[0][0]);
  // The current target's size feeds the half-pixel shift and screen-space scaling, so a target
  // must be set before this is called.
  gl_->Uniform2f(Uniform(program, "tev_TargetSize"), float(target_->width_), float(target_->height_));
  gl_->Uniform1i(Uniform(program, "tev_ScreenSpace"), screenSpace ? 1 : 0);
  gl_->Uniform1i(Uniform(program, "tev_WindowRows"), target_->window_ ? 1 : 0);
  gl_->Uniform1i(Uniform(program, "tev_AlphaTest"), alphaTest_ ? 1 : 0);
}

// Deletes queued texture names first, while the context is in use. It then sets the clip uniforms
// and binds stage 0 if set, and stage 1 only for two-texture draws with the stage-1 blend chosen
// and a stage-1 texture. False, when a bind fails, skips the draw.
bool Device::UseFixedProgram(bool screenSpace, bool twoTextures) {
  DeletePendingTextures();
  gl_->UseProgram(fixedProgram_);
  ApplyClipUniforms(fixedProgram_, screenSpace);
  const bool useTexture0 = !textures_[0].Empty();
  if (useTexture0 && !Bind(0, textures_[0])) return false;
  // The sampler uniforms always name units 0 and 1; the flags decide whether they are read.
  gl_->Uniform1i(Uniform(fixedProgram_, "tex0"), 0);
  gl_->Uniform1i(Uniform(fixedProgram_, "useTexture0"), useTexture0 ? 1 : 0);
  const bool combine = twoTextures && combine_ == Combine::BlendByStage1Alpha && !textures_[1].Empty();
  if (combine && !Bind(1, textures_[1])) return false;
  gl_->Uniform1i(Uniform(fixedProgram_, "tex1"), 1);
  gl_->Uniform1i(Uniform(fixedProgram_, "combine"), combine ? 1 : 0);
  return true;
}

namespace {

// Points the attribute slots at a vertex format in the bound buffer; slots
// the format has not are given constant values.
struct AttributeLayout {
  // 3 for x, y, z positions that go through the transform, or 4 for pre-transformed x, y, z, w.
  GLint positionSize;
  GLsizei stride;
  intptr_t colorOffset;  // -1: none (white)
  intptr_t texOffset;    // first pair
  // The count of consecutive two-float pairs starting at texOffset, each 8 bytes.
  int texPairs;
};

}  // namespace

// Points the position, colour and texture-coordinate slots into the bound array buffer. A missing
// colour becomes constant white, and unused pairs become (0, 0, 0, 1). For example, with texOffset
// at uv, pair 3 is read 24 bytes further on.
#define TEV_APPLY_LAYOUT(layout)                                                                               \
  do {                                                                                                         \
    gl_->EnableVertexAttribArray(AttributePosition);                                                           \
    gl_->VertexAttribPointer(AttributePosition, (layout).positionSize, GL_FLOAT, GL_FALSE, (layout).stride,    \
                             nullptr);                                                                         \
    if ((layout).colorOffset >= 0) {                                                                           \
      gl_->EnableVertexAttribArray(AttributeColor);                                                            \
      gl_->VertexAttribPointer(AttributeColor, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (layout).stride,            \
                               reinterpret_cast<void*>((layout).colorOffset));                                 \
    } else {                                                                                                   \
      gl_->DisableVertexAttribArray(AttributeColor);                                                           \
      gl_->VertexAttrib4f(AttributeColor, 1, 1, 1, 1);                                                         \
    }                                                                                                          \
    for (int pair = 0; pair < TexCoordSlots; ++pair) {                                                         \
      const GLuint slot = AttributeTexCoord0 + GLuint(pair);                                                   \
      if (pair < (layout).texPairs) {                                                                          \
        gl_->EnableVertexAttribArray(slot);                                                                    \
        gl_->VertexAttribPointer(slot, 2, GL_FLOAT, GL_FALSE, (layout).stride,                                 \
                                 reinterpret_cast<void*>((layout).texOffset + intptr_t(pair) * 8));            \
      } else {                                                                                                 \
        gl_->DisableVertexAttribArray(slot);                                                                   \
        gl_->VertexAttrib4f(slot, 0, 0, 0, 1);                                                                 \
      }                                                                                                        \
    }                                                                                                          \
  } while (0)

// Each draw refills the shared stream buffer with the four vertices and draws them as a strip, two
// triangles sharing the edge between vertices 1 and 2.
void Device::DrawSpriteStrip(const SpriteVertex (&vertices)[4]) {
  if (!Drawable() || !UseFixedProgram(false, false)) return;
  gl_->BindVertexArray(vertexArray_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  gl_->BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  const AttributeLayout layout{3, sizeof(SpriteVertex), offsetof(SpriteVertex, color), offsetof(SpriteVertex, u), 1};
  TEV_APPLY_LAYOUT(layout);
  gl_->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Two texture pairs feed uv0 and uv1, and UseFixedProgram decides whether stage 1 is mixed in.
void Device::DrawTwoTextureStrip(const TwoTextureVertex (&vertices)[4]) {
  if (!Drawable() || !UseFixedProgram(false, true)) return;
  gl_->BindVertexArray(vertexArray_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  gl_->BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  const AttributeLayout layout{3, sizeof(TwoTextureVertex), offsetof(TwoTextureVertex, color),
                               offsetof(TwoTextureVertex, u0), 2};
  TEV_APPLY_LAYOUT(layout);
  gl_->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Pre-transformed pixel positions go through the screen-space path of the prelude, and the four
// vertices are drawn as a fan, triangles 0, 1, 2 and 0, 2, 3.
void Device::DrawScreenFan(const ScreenVertex (&vertices)[4]) {
  if (!Drawable() || !UseFixedProgram(true, false)) return;
  gl_->BindVertexArray(vertexArray_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  gl_->BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  const AttributeLayout layout{4, sizeof(ScreenVertex), offsetof(ScreenVertex, color), offsetof(ScreenVertex, u), 1};
  TEV_APPLY_LAYOUT(layout);
  gl_->DrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// Draws the grid's indexed triangles from its own vertex array and unbinds it afterwards.
void Device::DrawGrid(GridBuffers* grid) {
  if (!Drawable() || !grid || !UseFixedProgram(false, false)) return;
  gl_->BindVertexArray(grid->vertexArray_);
  gl_->DrawElements(GL_TRIANGLES, grid->indexCount_, GL_UNSIGNED_INT, nullptr);
  gl_->BindVertexArray(0);
}

// Draws with an effect program and only stage 0, whose sampler uniform is named by textureName and
// set to unit 0; a failed bind skips the draw.
void Device::DrawProgramStrip(Program* program, const char* textureName, const SpriteVertex (&vertices)[4]) {
  if (!Drawable() || !program) return;
  DeletePendingTextures();
  gl_->UseProgram(program->name_);
  ApplyClipUniforms(program->name_, false);
  if (!Bind(0, textures_[0])) return;
  gl_->Uniform1i(Uniform(program->name_, textureName), 0);
  gl_->BindVertexArray(vertexArray_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  gl_->BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  const AttributeLayout layout{3, sizeof(SpriteVertex), offsetof(SpriteVertex, color), offsetof(SpriteVertex, u), 1};
  TEV_APPLY_LAYOUT(layout);
  gl_->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Screen-space fan with no colour, so the colour slot is constant white; all eight texture pairs
// come from consecutive pairs starting at uv.
void Device::DrawProgramFan(Program* program, const char* textureName, const BicubicVertex (&vertices)[4]) {
  if (!Drawable() || !program) return;
  DeletePendingTextures();
  gl_->UseProgram(program->name_);
  ApplyClipUniforms(program->name_, true);
  if (!Bind(0, textures_[0])) return;
  gl_->Uniform1i(Uniform(program->name_, textureName), 0);
  gl_->BindVertexArray(vertexArray_);
  gl_->BindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  gl_->BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  const AttributeLayout layout{4, sizeof(BicubicVertex), -1, offsetof(BicubicVertex, uv), 8};
  TEV_APPLY_LAYOUT(layout);
  gl_->DrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

#undef TEV_APPLY_LAYOUT

// Uniform values stay with the program object, so a value set here holds for its later draws; the
// program is left in use.
void Device::SetProgramFloat(Program* program, const char* name, float value) {
  if (!program) return;
  gl_->UseProgram(program->name_);
  gl_->Uniform1f(Uniform(program->name_, name), value);
}

void Device::SetProgramVector(Program* program, const char* name, float x, float y, float z, float w) {
  if (!program) return;
  gl_->UseProgram(program->name_);
  gl_->Uniform4f(Uniform(program->name_, name), x, y, z, w);
}

void Device::SetProgramInts(Program* program, const char* name, const int32_t* values, int32_t count) {
  if (!program) return;
  gl_->UseProgram(program->name_);
  // count is the number of ints read from values.
  gl_->Uniform1iv(Uniform(program->name_, name), count, values);
}

// Copies a rectangle of a target into out, whose rows are pitch pixels apart, top row first. It
// gives false for bad arguments, a lost device or any GL error.
bool Device::ReadPixels(const RenderTarget* target, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t* out, int32_t pitch) {
  if (!target || !out || IsLost() || width <= 0 || height <= 0) return false;
  // The sums are taken in 64 bits, so a large width or height cannot wrap around and pass the
  // check.
  if (x < 0 || y < 0 || x + int64_t{width} > target->width_ || y + int64_t{height} > target->height_) return false;
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer_);
  // GL_PACK_ROW_LENGTH counts pixels, so pitch is in pixels, not bytes.
  gl_->PixelStorei(GL_PACK_ROW_LENGTH, pitch);
  // Example: a window 600 rows high read from y 0 takes row 0 from GL row 599.
  if (target->window_) {
    // The window's rows run bottom-up: each row is read from its own place.
    for (int32_t row = 0; row < height; ++row)
      gl_->ReadPixels(x, target->height_ - 1 - (y + row), width, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                      out + size_t(row) * size_t(pitch));
  } else {
    // Texture targets keep row 0 as their top under the prelude's flip, so one read gives rows in
    // order.
    gl_->ReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
  }
  // The default row length is restored and reading returns to the current target.
  gl_->PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, target_ ? target_->framebuffer_ : 0);
  return gl_->GetError() == GL_NO_ERROR;
}

// Gives DeviceLost while lost and Failed without a back buffer. Without a window or its rectangle
// it gives Ok and shows nothing. A window target is only swapped; otherwise the window is cleared
// to black and the source rectangle is stretched over the whole client area.
PresentStatus Device::Present(const RenderTarget* backBuffer, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
  if (IsLost()) return PresentStatus::DeviceLost;
  if (!backBuffer) return PresentStatus::Failed;
  sys::Rect client{};
  if (!window_ || !sys::windowGetRect(window_, &client)) return PresentStatus::Ok;
  if (backBuffer->window_) {
    // The picture was drawn into the window's framebuffer itself.
    sys::glContextSwap(context_);
    return gl_->GetError() == GL_NO_ERROR ? PresentStatus::Ok : PresentStatus::Failed;
  }
  const int32_t windowWidth = client.right - client.left;
  const int32_t windowHeight = client.bottom - client.top;
  gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl_->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl_->Viewport(0, 0, windowWidth, windowHeight);
  gl_->ClearColor(0, 0, 0, 1);
  gl_->Clear(GL_COLOR_BUFFER_BIT);
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, backBuffer->framebuffer_);
  // The source rectangle fills the window (as a Direct3D present without a
  // destination); the back buffer's row 0 is the window's top.
  gl_->BlitFramebuffer(left, top, right, bottom, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  sys::glContextSwap(context_);
  // The blit left framebuffer 0 bound with the window's viewport, so the current target's
  // framebuffer, viewport and mask are bound again.
  SetRenderTarget(target_);
  return gl_->GetError() == GL_NO_ERROR ? PresentStatus::Ok : PresentStatus::Failed;
}

// Waits until GL has finished every command sent so far, for at most 10^10 ns, that is 10 seconds.
// The flush bit makes sure the fence is sent, and a fence that cannot be made means no wait.
void Device::Finish() {
  GLsync fence = gl_->FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) return;
  gl_->ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64{10} * 1000 * 1000 * 1000);
  gl_->DeleteSync(fence);
}

// Reports lostState_, which InjectLoss and Reset set.
CooperativeLevel Device::TestCooperativeLevel() const { return lostState_; }

// While failures are counted, each call uses one and returns the given failure, and a DeviceLost
// failure leaves the state Lost. For example, after InjectResetFailures(2, DeviceLost), two calls
// return DeviceLost and the third returns None and sets Ok.
ResetFailure Device::Reset() {
  if (resetFailures_ > 0) {
    --resetFailures_;
    if (resetFailure_ == ResetFailure::DeviceLost) lostState_ = CooperativeLevel::Lost;
    return resetFailure_;
  }
  lostState_ = CooperativeLevel::Ok;
  return ResetFailure::None;
}

// From here TestCooperativeLevel reports NotReset until a Reset succeeds.
void Device::InjectLoss() { lostState_ = CooperativeLevel::NotReset; }

void Device::InjectResetFailures(int32_t count, ResetFailure failure) {
  resetFailures_ = count;
  resetFailure_ = failure;
}

}  // namespace tev::gpu
