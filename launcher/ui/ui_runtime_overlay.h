// The Dear ImGui renderer of the in-game settings overlay (overlay/runtime_ui.h), for a host that
// has begun an ImGui frame; the software renderer there serves hosts without one.
#pragma once

#include <cstddef>

struct RecompRuntimeUi;
struct RecompRuntimeUiItem;

// Draws the open overlay (or only its toast when closed); nothing without an overlay or context.
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);
// The value an item row shows: "OPEN", the text or "(not set)", "On"/"Off", a choice label,
// "Unavailable", or the number.
void runtime_ui_value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out,
                           size_t size);
