// GPU renderers for tests: each is made on this thread (the UI thread) on a
// hidden GL window of the client size of its own, with shader effects
// allowed and the effect module of this build; destroying it destroys the
// window too. The conformance suite's factory and the comparison tests use it.
#pragma once

#include <string>

#include "media/render/gl/gpu_renderer.h"
#include "media/render/render_device.h"
#include "media/render/renderer_conformance.h"
#include "sys/gl_context.h"
#include "sys/window.h"

namespace gl_testing {

// The effect module of this build's game folder.
inline const char* BuildModuleFolder() { return TEV_BUILD_DIR "/game"; }

inline sys::Window*& FactoryWindow() {
  static sys::Window* window = nullptr;
  return window;
}

inline sys::Window* MakeGlWindow(int32_t width, int32_t height) {
  sys::videoInit();
  sys::WindowDesc desc;
  desc.clientWidth = width;
  desc.clientHeight = height;
  desc.openGl = true;
  return sys::windowCreate(desc);
}

// Null when this machine can make a GL 3.3 core context on a GL window;
// otherwise why not (no display, no GL driver, too old a GL), for the skip
// message of every GPU test. Tried once; UI thread.
inline const char* GlUnavailable() {
  static const std::string why = [] {
    if (!sys::videoInit()) return std::string("no GL context can be made here: the video subsystem did not start");
    sys::Window* window = MakeGlWindow(16, 16);
    if (!window) return std::string("no GL context can be made here: no OpenGL window on this display");
    sys::GlContext* context = sys::glContextCreate(window, {});
    sys::windowDestroy(window);
    if (!context) return std::string("no GL context can be made here: no OpenGL 3.3 core context");
    sys::glContextDestroy(context);
    return std::string();
  }();
  return why.empty() ? nullptr : why.c_str();
}

// True when the GL contexts this machine makes draw with the processor (a
// software rasteriser such as llvmpipe): the engine's start-up then takes
// the software renderer unless "/DX" is given. False where no context can be
// made. Asked once; UI thread.
inline bool GlIsSoftwareRasteriser() {
  static const bool software = [] {
    if (GlUnavailable()) return false;
    sys::Window* window = MakeGlWindow(16, 16);
    sys::GlContext* context = window ? sys::glContextCreate(window, {}) : nullptr;
    bool found = false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned Renderer = 0x1F01;
    if (auto getString = reinterpret_cast<GetString>(sys::glGetProcAddress("glGetString")); context && getString)
      if (const unsigned char* name = getString(Renderer))
        found = tev::gpu::IsSoftwareRasteriser(reinterpret_cast<const char*>(name));
    if (context) sys::glContextDestroy(context);
    if (window) sys::windowDestroy(window);
    return found;
  }();
  return software;
}

// The GPU renderers of the tests are asked for explicitly, as "/DX" does: a
// software rasteriser is taken as their device.
inline tev::RenderDevice* CreateGpuRenderer(const tev::RendererCreateParams& given) {
  tev::Direct3DRenderer::SetModuleFolder(BuildModuleFolder());
  sys::Window* window = MakeGlWindow(given.clientWidth, given.clientHeight);
  if (!window) return nullptr;
  tev::RendererCreateParams params = given;
  params.hwnd = window;
  params.rendererBits |= tev::RendererBitShaderEffects;
  params.acceptSoftwareRasteriser = 1;
  tev::RenderDevice* renderer = tev::D3DRendererCreate(params);
  if (!renderer) {
    sys::windowDestroy(window);
    return nullptr;
  }
  FactoryWindow() = window;
  return renderer;
}

inline void DestroyGpuRenderer(tev::RenderDevice* renderer) {
  tev::D3DRendererDestroy(renderer);
  if (FactoryWindow()) sys::windowDestroy(FactoryWindow());
  FactoryWindow() = nullptr;
}

// Within 4 per colour channel for plain draws and cross-fades, 30 dB for
// resampled pictures.
inline renderer_testing::RenderDeviceFactory GpuRenderer() {
  return {"Gpu", CreateGpuRenderer, DestroyGpuRenderer, 4, 30.0, false, GlUnavailable};
}

}  // namespace gl_testing
