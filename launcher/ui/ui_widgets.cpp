// Small drawing helpers shared by every launcher screen: the call-to-action button, the tracked
// section label, the left-eliding shortener, the asset path resolver and the panel row labels.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_ui.h"

// The widgets here paint straight onto the window's draw list, which does not move ImGui's layout
// cursor, so each one also submits an item of the same place and size to reserve its room.
// neon_cta and eyebrow_tracked read their colours through this pointer and must not run while it
// is null; the frame loop sets it before the first draw and clears it after closing ImGui. The
// other widgets are handed the theme by their caller. Labels pass through tr() in the section
// label and row helpers, but neon_cta draws its label as given.
const LauncherTheme* g_th;

namespace {

// GetColorU32 also applies the current style alpha, so hand-drawn shapes fade inside BeginDisabled
// like ordinary widgets.
ImU32 col(const float* c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}

}  // namespace

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Cuts after whichever separator comes last, so "C:\games/disc.cue" gives "disc.cue" and a path
// ending in a separator gives an empty string. The result points into path and lives only as long
// as it does; null gives "".
const char* path_tail(const char* path) {
  if (!path) return "";
  const char* a = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  const char* s = a > b ? a : b;
  return s ? s + 1 : path;
}

// Tests the item submitted just before the call, so it must directly follow its widget. Disabled
// items count as hovered too, which lets a greyed button explain itself.
void tooltip_delayed(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_DelayNormal))
    ImGui::SetTooltip("%s", text);
}

void tooltip_now(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Absolute names come back with forward slashes only; anything else is joined to the program's
// folder. If SDL reports no folder, the name stays relative to the working directory, and an empty
// name gives the folder itself.
std::string asset(const char* name) {
  std::string n = name ? name : "";
  for (char& c : n)
    if (c == '\\') c = '/';
  if (!n.empty()) {
    // A drive needs its slash: "C:/a" is absolute, while "C:a" is treated as relative.
    const bool drive = n.size() > 2 &&
                       ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) &&
                       n[1] == ':' && n[2] == '/';
    if (n[0] == '/' || drive) return n;
  }
  const char* base = SDL_GetBasePath();
  std::string folder = base ? base : "";
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (!folder.empty() && !n.empty() && folder.back() != '/') folder += '/';
  return folder + n;
}

void elide_left(const char* text, float width, char* out, size_t out_size) {
  static const char kEll[] = "\xE2\x80\xA6";
  // The ellipsis takes three bytes and the terminator one, so a smaller buffer is left untouched.
  if (!out || out_size < 4) return;
  const char* s = text ? text : "";
  if (ImGui::CalcTextSize(s).x <= width) {
    std::snprintf(out, out_size, "%s", s);
    return;
  }
  const size_t n = std::strlen(s);
  char scratch[320];
  // Drops one more leading byte each turn and stops at the first fit, which keeps the longest
  // tail: "abcdef" is tried as "…bcdef", then "…cdef". If none fits, the ellipsis stands alone.
  for (size_t i = 1; i < n; ++i) {
    std::snprintf(scratch, sizeof scratch, "%s%s", kEll, s + i);
    if (ImGui::CalcTextSize(scratch).x <= width) {
      std::snprintf(out, out_size, "%s", scratch);
      return;
    }
  }
  std::snprintf(out, out_size, "%s", kEll);
}

// Folds ASCII letters only. An empty needle is found in any non-empty haystack, but an empty
// haystack never matches.
bool setup_plat_contains_ci(const char* haystack, const char* needle) {
  if (!haystack || !needle || !haystack[0]) return false;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  const size_t hn = std::strlen(haystack), nn = std::strlen(needle);
  // Adding on the left avoids hn - nn, which would wrap round for a needle longer than the
  // haystack.
  for (size_t i = 0; i + nn <= hn; ++i) {
    size_t k = 0;
    while (k < nn && fold(haystack[i + k]) == fold(needle[k])) ++k;
    if (k == nn) return true;
  }
  return false;
}

bool neon_cta(const char* id, const char* label, float w, float h, bool enabled, bool arrow) {
  const LauncherTheme& t = *g_th;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + w, min.y + h);
  const float r = t.radius_sm;
  bool clicked = false, hovered = false, focused = false;
  if (enabled) {
    clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
    hovered = ImGui::IsItemHovered();
    focused = ImGui::IsItemFocused();
  } else {
    // The disabled scope stays open until all the painting is done, so that the glow, fill and
    // label are dimmed along with the button.
    ImGui::BeginDisabled();
    ImGui::InvisibleButton(id, ImVec2(w, h));
    focused = ImGui::IsItemFocused();
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float g = hovered ? 0.16f : 0.10f;
  // Six stacked rectangles make the glow, from the largest and faintest to the smallest and
  // strongest. Without hover, n = 6 reaches 12 pixels out at about 0.017 of the accent's alpha,
  // and n = 1 reaches 2 pixels at 0.10.
  for (int n = 6; n >= 1; --n) {
    const float e = 2.0f * n;
    dl->AddRectFilled(ImVec2(min.x - e, min.y - e), ImVec2(max.x + e, max.y + e),
                      col(t.accent, (7 - n) * g / 6.0f), r + e);
  }
  dl->AddRectFilled(min, max, col(t.accent_deep), r);
  dl->PushClipRect(min, max, true);
  dl->AddRectFilledMultiColor(min, max, col(t.accent), col(t.accent), col(t.accent_deep),
                              col(t.accent_deep));
  dl->PopClipRect();
  dl->AddRect(min, max, col(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), col(t.focus), r + 2, 0,
                t.focus_width);
  const float tw = ImGui::CalcTextSize(label).x;
  const float A = arrow ? 11.0f : 0.0f, gap = arrow ? 10.0f : 0.0f;
  // Arrow, gap and label are centred as one block. With w = 200 and a label 79 wide, the block is
  // 100 wide, so the arrow starts at 50 and the text at 71.
  const float x0 = min.x + (w - (tw + A + gap)) * 0.5f;
  const float cy = min.y + h * 0.5f;
  if (arrow)
    dl->AddTriangleFilled(ImVec2(x0, cy - 0.55f * A), ImVec2(x0, cy + 0.55f * A),
                          ImVec2(x0 + A, cy), col(t.on_accent));
  dl->AddText(ImVec2(x0 + A + gap, cy - ImGui::GetTextLineHeight() * 0.5f), col(t.on_accent),
              label);
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

void eyebrow_tracked(const char* text) {
  const LauncherTheme& t = *g_th;
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3, p.y + 0.9f * h), col(t.link),
                    1.5f);
  float x = p.x + 10;
  const char* s = tr(text);
  // Characters are drawn singly because the 2.2 pixel tracking has to be added after each one.
  for (const char* c = s; *c; ++c) {
    const char one[2] = {*c, 0};
    dl->AddText(ImVec2(x, p.y), col(t.link), one);
    x += ImGui::CalcTextSize(one).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(x - p.x, h));
  ImGui::Spacing();
}

// All points are fractions of the line height, so the mark scales with the font. At h = 20 the
// tick runs through (3.2, 10), (8, 15.2) and (16.8, 4.8), measured from the item's corner.
void state_mark(bool ok, const LauncherTheme& t) {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x = p.x, cy = p.y + h * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImVec2 pts[3] = {ImVec2(x + 0.16f * h, cy), ImVec2(x + 0.40f * h, cy + 0.26f * h),
                           ImVec2(x + 0.84f * h, cy - 0.26f * h)};
    dl->AddPolyline(pts, 3, col(t.ok), 0, 2.0f);
  } else {
    dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h),
                col(t.warn), 2.0f);
    dl->AddLine(ImVec2(x + 0.22f * h, cy + 0.24f * h), ImVec2(x + 0.78f * h, cy - 0.24f * h),
                col(t.warn), 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

// Leaves the cursor on the same line, so the next widget submitted becomes the row's control.
void row_label(const char* text, const LauncherTheme& t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImVec4(t.text_muted[0], t.text_muted[1], t.text_muted[2], t.text_muted[3]),
                     "%s", tr(text));
  ImGui::SameLine(0, t.gap_md);
}

void row_label_right(const char* text, const LauncherTheme& t, float width) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImVec4(t.text_muted[0], t.text_muted[1], t.text_muted[2], t.text_muted[3]),
                     "%s", tr(text));
  ImGui::SameLine(0, 0);
  // The control is pushed to the right edge, but by at least gap_md. With 300 left and a width of
  // 200 it moves by 100; with 210 left and a gap_md of 12 it moves by 12.
  const float room = ImGui::GetContentRegionAvail().x - width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room > t.gap_md ? room : t.gap_md));
}
