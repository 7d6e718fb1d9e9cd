// The layer display commands (group 0x03), one file per concern, each with
// its own bind function:
//   layer_display_commands.cpp     images on layers and off them, portraits,
//                                  showing, hiding, locking, the back buffer
//   layer_load_commands.cpp        sp_load on the work thread, sp_load_wait
//   layer_query_commands.cpp       is_sp, get_filename
//   layer_transition_commands.cpp  per-layer transitions
//   layer_link_commands.cpp        child links and animations on a layer
//   layer_property_commands.cpp    position, rotation, scale, colour and the
//                                  other properties of an image; filters,
//                                  shakes, free value, base priority
// What the display commands change becomes visible at the next run; the
// property setters reach the sprite at the end of the frame.
//
// Game thread, or the work-thread interpreter, under RenderLock; the
// asynchronous sp_load job runs on the engine work thread and takes
// RenderLock only to store its result.
#pragma once

namespace adv {

// Each binds its commands' handlers in the CommandGroupTable.
void AdvLayerDisplayCommandsBind();
void AdvLayerLoadCommandsBind();
void AdvLayerQueryCommandsBind();
void AdvLayerTransitionCommandsBind();
void AdvLayerLinkCommandsBind();
void AdvLayerPropertyCommandsBind();
// The pixel, text and memory commands (layer_pixel_commands.cpp) and the
// image file commands of group 0x12 (layer_file_commands.cpp).
void AdvLayerPixelCommandsBind();
void AdvLayerFileCommandsBind();
// The movie commands (group 0x0b, movie_commands.cpp).
void AdvMovieCommandsBind();

}  // namespace adv
