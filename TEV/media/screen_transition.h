// The full-screen transition: what engine start-up, shut-down and the frame
// loop use of it.
#pragma once

namespace tev {

// Clears the transition state and resets it (this sets the capture size).
void ScreenEffectReset();
// Creates the capture image of the capture size with the active renderer;
// false on failure.
bool ScreenEffectCaptureCreate();
// Releases the capture image through the renderer and frees its record.
void ScreenEffectCaptureRelease();
// True while a screen transition runs.
bool ScreenEffectIsRunning();

}  // namespace tev
