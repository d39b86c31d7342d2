// The launcher's font atlas and style: Lato for text with the Japanese subset, the symbols font
// and a monochrome emoji font merged in when their files open, colour emoji sprites as custom
// glyphs, and the ImGui style from the theme. Rebuilt only when the display scale changes or a
// sprite was added.
#include <imgui.h>

#include <cstdio>

#include "launcher_ui.h"
#include "netplay/launcher_emoji.h"

std::vector<EmojiSprite> g_emoji_sprites;
// Starts at 0, so the first apply_scale with a font size that rounds to 1 or more renders the
// sprites.
int g_emoji_px;
int64_t g_emoji_sprite_bytes;
bool g_emoji_atlas_dirty;

namespace {

// Inclusive first/last pairs ended by a 0. ImGui keeps the pointer rather than a copy, so these
// tables must outlive the atlas.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                 0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// These code points lie above 0xFFFF, so ImWchar has to be the 32-bit kind; with 16 bits this list
// would not compile.
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680,
                                0x1F6FF, 0x1F900, 0x1F9FF, 0};

// Sprite pixels rendered past this many bytes are refused.
constexpr int64_t kEmojiByteBudget = 0x7FFFFF;

// Tried before a path goes to ImGui, whose file loader can assert on a font it cannot open. An
// empty path means that font is absent.
bool readable(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

}  // namespace

// Starts from a fresh dark style and replaces the live one whole, so repeated calls never build on
// each other. Colours not set here keep ImGui's dark values, and the theme's sizes go in unscaled.
void apply_style(const LauncherTheme& t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = v4(t.text);
  c[ImGuiCol_TextDisabled] = v4(t.text_muted);
  c[ImGuiCol_WindowBg] = v4(t.bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(t.surface);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = v4(t.border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(t.control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] =
          v4(t.control_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(t.accent);
  c[ImGuiCol_TextLink] = v4(t.link);
  c[ImGuiCol_NavCursor] = v4(t.focus);
  style.WindowPadding = ImVec2(t.gap_lg, t.gap_lg);
  style.WindowRounding = style.ChildRounding = t.radius_lg;
  style.FramePadding = ImVec2(t.gap_md, t.gap_sm);
  style.ItemSpacing = ImVec2(t.gap_md, t.gap_sm);
  style.FrameRounding = style.GrabRounding = t.radius_sm;
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  ImGui::GetStyle() = style;
}

// Rebuilds the whole atlas, so it needs a live ImGui context. The slots of fonts are main text,
// Japanese, symbols and emoji, in that order; an unreadable one is skipped and shows only in the
// report.
FontBuildReport apply_scale(const LauncherTheme& t, float scale, const std::string fonts[4]) {
  FontBuildReport report{false, 0, 1.0f};
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  // Drops all fonts and custom rects, so ImFont pointers and rect ids from an earlier build are
  // stale from here on.
  atlas->Clear();
  // Zero, a negative number and NaN all fail the test and become 1.
  const float s = scale > 0 ? scale : 1.0f;
  const float F = t.font_px;
  report.density = s;
  auto config = [&](bool merge) {
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    // Density sharpens the glyphs without changing the layout: at a font size of 20 and a scale of
    // 1.5, text is measured as 20 px but rasterized at 30.
    c.RasterizerDensity = s;
    // A merged font adds its glyphs to the font added before it, so the main font must go in
    // first.
    c.MergeMode = merge;
    return c;
  };
  ImFont* main = nullptr;
  if (readable(fonts[0])) {
    ImFontConfig c = config(false);
    main = atlas->AddFontFromFileTTF(fonts[0].c_str(), F, &c, kRanges);
    report.main_from_file = main != nullptr;
  }
  // Covers both an unreadable file and one that fails to load, so the merges below have a font to
  // join.
  if (!main) {
    ImFontConfig c = config(false);
    c.SizePixels = F;
    main = atlas->AddFontDefault(&c);
  }
  if (readable(fonts[1])) {
    ImFontConfig c = config(true);
    // Where ranges overlap, the font added earlier keeps its glyph, so the order of these merges
    // is also their priority.
    if (atlas->AddFontFromFileTTF(fonts[1].c_str(), F, &c, atlas->GetGlyphRangesJapanese()))
      ++report.merged;
  }
  if (readable(fonts[2])) {
    ImFontConfig c = config(true);
    c.PixelSnapH = true;
    if (atlas->AddFontFromFileTTF(fonts[2].c_str(), F, &c, kSymbolRanges)) ++report.merged;
  }
  if (readable(fonts[3])) {
    ImFontConfig c = config(true);
    c.PixelSnapH = true;
    if (atlas->AddFontFromFileTTF(fonts[3].c_str(), F, &c, kEmojiRanges)) ++report.merged;
  }

  // Colour emoji: re-rendered only when their pixel size changes, placed as custom glyphs.
  const int p = static_cast<int>(F + 0.5f);
  // The size is rounded (17.6 gives 18) and leaves the scale out, so a change of scale alone
  // reuses the pixels already rendered.
  if (p != g_emoji_px) {
    g_emoji_px = p;
    g_emoji_sprite_bytes = 0;
    // All sprites are reset before any is rendered, because the next loop may stop early and must
    // not leave old-size pixels marked ready.
    for (EmojiSprite& e : g_emoji_sprites) {
      e.ready = false;
      e.pixels.clear();
    }
    // Rendered again at the new size while the pixel budget lasts; the rest stay text.
    for (EmojiSprite& e : g_emoji_sprites) {
      // Tested before the render, so a total exactly at the limit still lets one more sprite
      // through.
      if (g_emoji_sprite_bytes > kEmojiByteBudget) break;
      emoji_sprite_render(e, e.text.data(), e.text.size(), p);
    }
  }
  for (EmojiSprite& e : g_emoji_sprites) {
    e.rect_id = -1;
    // The glyph advances by its width plus one pixel and is centred on the line: a 16 px sprite in
    // a 20 px font sits 2 px down. Sprites that are not ready get no glyph and keep -1.
    if (e.ready && main)
      e.rect_id = atlas->AddCustomRectFontGlyph(main, static_cast<ImWchar>(e.codepoint), e.width,
                                                e.height, static_cast<float>(e.width + 1),
                                                ImVec2(0, (F - e.height) * 0.5f));
  }
  // The renderer back end uploads the atlas itself; pixels are only fetched to paint sprites.
  bool placed = false;
  for (const EmojiSprite& e : g_emoji_sprites) placed |= e.rect_id >= 0;
  if (placed) {
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    // Must follow the last font and rect added, since the positions read below belong to this
    // texture.
    atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    for (const EmojiSprite& e : g_emoji_sprites) {
      ImFontAtlasRect rect;
      if (!e.ready || e.rect_id < 0 || !pixels || !atlas->GetCustomRect(e.rect_id, &rect)) continue;
      // Clamped to the smaller of sprite and rect, so the copy neither reads past the pixels nor
      // paints over neighbouring glyphs.
      const int rows = e.height < rect.h ? e.height : rect.h,
                cols = e.width < rect.w ? e.width : rect.w;
      // Copies bytes, four per pixel, with a different row length on each side: the atlas width
      // for the target, the sprite width for the source. In a 512-wide atlas, row 2 of a sprite at
      // (10, 3) starts at byte (5 * 512 + 10) * 4 = 10280.
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols * 4; ++x)
          pixels[(static_cast<size_t>(rect.y + y) * aw + rect.x) * 4 + x] =
              e.pixels[(static_cast<size_t>(y) * e.width) * 4 + x];
    }
  }
  // Cleared only once the ready sprites have been placed and painted.
  g_emoji_atlas_dirty = false;
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                 recomp_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  apply_style(t);
  return report;
}
