// Fonts and text drawing: what engine start-up and shut-down use of them.
#pragma once

namespace tev {

// The fonts' block of the engine state: the external-glyph block and the
// font settings. A placeholder until fonts are built.
struct FontState {};

// Start-up: the font settings' defaults.
void FontSettingsSetDefaults();
// Shut-down: unloads every font (what TevFontUnload does) and frees the
// external-glyph block.
void FontReleaseAll();

}  // namespace tev
