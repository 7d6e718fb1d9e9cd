// Fonts and text drawing: what engine start-up and shut-down use of them.
#pragma once

namespace tev {

// Start-up: the font settings' defaults.
void FontSettingsSetDefaults();
// Shut-down: unloads every font (what TevFontUnload does) and frees the
// external-glyph block.
void FontReleaseAll();

}  // namespace tev
