// Fonts and text drawing (not built yet).
#include "media/font/font.h"

#include "core/error_report.h"

namespace tev {

void FontSettingsSetDefaults() { LogNotBuilt("FontSettingsSetDefaults"); }
void FontReleaseAll() { LogNotBuilt("TevFontUnload"); }

}  // namespace tev
