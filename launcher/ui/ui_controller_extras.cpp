// The controller extras of the launcher's screens: the pak kind combo and the Transfer Pak body,
// the dashboard's "tpak" panel and the settings' "solar" panel, and the controller view's
// sections for the controller pak, mouse aiming, motion aiming with its live meter, a mod's 3D
// camera and the NES Zapper. Values live in the model; nothing here is stored between frames except the solar
// sensor's edit fields.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "binds/launcher_binds.h"
#include "launcher_model_cartridge.h"
#include "ui/launcher_ui.h"
#include "ui/ui_controller_extras.h"

namespace {

// The extra factor scales the colour's own alpha, so a half-transparent colour (0.5) drawn with a
// of 0.5 ends at 0.25.
ImVec4 v4(const float* c, float a = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * a); }
// Packs a colour for the draw list calls of the motion meter; GetColorU32 also applies the current
// style alpha, so the meter fades together with ordinary widgets.
ImU32 col(const float* c, float a = 1.0f) { return ImGui::GetColorU32(v4(c, a)); }

const char* tail(const char* path) { return path_tail(path); }

struct PakKind {
  int32_t kind;
  const char* label;
  // Null for a kind without settings of its own. Both panel_tpak_draw and draw_cfg_pak test this
  // pointer to decide whether there is anything to draw.
  void (*body)(LauncherModel* m, const LauncherTheme& t, int port);
};
// The order matters: pak_kind picks entry 0 or 1 straight from the enabled state, without
// searching by the kind field.
const PakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

const PakKind& pak_kind(const LauncherModel* m, int port) {
  return kPakKinds[launcher_model_tpak_enabled(m, port) ? 1 : 0];
}

// The picker's callbacks receive only the model and a path, so the port that asked is remembered
// here. It holds one port, and each new pick overwrites it.
int s_pick_port;
void pick_cart_done(LauncherModel* m, const char* path) {
  // A null path leaves the port's cartridge as it was.
  if (path) launcher_model_set_tpak_rom(m, s_pick_port, path);
}
void pick_save_done(LauncherModel* m, const char* path) {
  if (path) launcher_model_set_tpak_save(m, s_pick_port, path);
}

// One flag and one buffer for each solar text row. They are static because ImGui redraws the field
// every frame and the half-typed text has to survive between frames without touching the model.
bool s_zip_editing, s_cc_editing;
char s_zip_buf[16], s_cc_buf[8];

// A right-aligned control of width a ends at the content's right edge.
void right_align(float a) {
  ImGui::SameLine();
  // Cursor plus remaining width is the right edge. With the cursor at 100, 300 left and a width of
  // 78, x is 322; with only 50 left it would be 72, so the max below keeps the control at 100
  // rather than drawing over the text before it.
  const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - a;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
}

void label(const LauncherTheme& t, const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(t.text_muted), "%s", tr(text));
  // Leaves the cursor on the label's row, so whatever the caller draws next stands beside it.
  ImGui::SameLine(0, t.gap_md);
}

// One editable solar text row: the stored text or its placeholder with "Edit", or the field
// with "Save" and "Cancel".
void solar_text_row(LauncherModel* m, const LauncherTheme& t, const char* title, const char* stored,
                    const char* empty, bool empty_muted, bool* editing, char* buf, size_t size,
                    const char* field_id, float min_w, const char* edit_id, const char* save_id,
                    const char* cancel_id, void (*commit)(LauncherModel*, const char*)) {
  label(t, title);
  // Reading mode and editing mode are exclusive. A click on "Edit" still finishes this frame in
  // reading mode, and the field appears on the next one.
  if (!*editing) {
    if (stored && stored[0])
      ImGui::TextColored(v4(t.text), "%s", stored);
    else
      ImGui::TextColored(v4(empty_muted ? t.text_muted : t.text), "%s", tr(empty));
    right_align(78);
    if (ImGui::Button(tr(edit_id), ImVec2(78, 28))) {
      // The field starts from the stored text, or empty when there is none. From here on only buf
      // changes, which is why "Cancel" needs nothing but the flag: the model was never written.
      safe_copy(buf, size, stored ? stored : "");
      *editing = true;
    }
    return;
  }
  // Leaves room for the two 78-wide buttons (156) and the gap before each. With 500 available and
  // a gap of 8 the field gets 328; on a narrow row min_w wins.
  ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * t.gap_sm));
  const bool enter = ImGui::InputText(field_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
  // On Enter the "Save" button is not drawn in this frame, so commit runs at most once.
  if (enter) {
    commit(m, buf);
    *editing = false;
  } else {
    ImGui::SameLine(0, t.gap_sm);
    if (ImGui::Button(tr(save_id), ImVec2(78, 28))) {
      commit(m, buf);
      *editing = false;
    }
  }
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(tr(cancel_id), ImVec2(78, 28))) *editing = false;
}

}  // namespace

void pak_kind_picker(LauncherModel* m, int port, float width) {
  // This ID does not contain the port. A screen that draws pickers for several ports has to push
  // the port itself, as draw_cfg_pak does.
  ImGui::PushID("pak");
  const bool on = launcher_model_tpak_enabled(m, port) != 0;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", tr(on ? "Transfer Pak" : "None"))) {
    // The model offers a toggle and no setter, so each entry acts only when it differs from the
    // current state. Choosing the entry already selected would otherwise flip the pak to the other
    // kind.
    if (ImGui::Selectable(tr("None"), !on) && on) launcher_model_toggle_tpak(m, port);
    if (ImGui::Selectable(tr("Transfer Pak"), on) && !on) launcher_model_toggle_tpak(m, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int port) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // W limits the save section and T is the width of the column right of the picture. With 500
  // available they are 420 and 320; with 300 they are 300 and 200; with 150, T stops at its
  // minimum of 80.
  const float W = std::min(avail, 420.0f), T = avail > 420 ? 320 : std::max(80.0f, avail - 100);
  const char* rom = m->cur.tpak.cart_paths[port];
  const char* save = m->cur.tpak.save_paths[port];
  // Taken once, so the button texts and the layout of this frame stay in agreement even if
  // "Remove" clears the path halfway through.
  const bool inserted = rom[0] != '\0';
  // All parts below are placed relative to this corner, so a picture of another shape or a missing
  // one cannot shift the text and buttons.
  const ImVec2 top = ImGui::GetCursorPos();
  // The size checks also protect the divisions that follow.
  if (g_tpak.texture_id && g_tpak.width > 0 && g_tpak.height > 0) {
    // The smaller ratio fits the picture into 88 by 112 without distortion: a 176 by 112 texture
    // gives 0.5 and 1.0, so it is drawn at 88 by 56.
    const float k = std::min(88.0f / g_tpak.width, 112.0f / g_tpak.height);
    ImGui::Image(static_cast<ImTextureID>(g_tpak.texture_id),
                 ImVec2(g_tpak.width * k, g_tpak.height * k));
  } else {
    ImGui::Dummy(ImVec2(88, 112));
  }
  // The 88-wide picture plus a gap of 12.
  const float x = top.x + 100;
  ImGui::SetCursorPos(ImVec2(x, top.y));
  const LauncherTexture& cart =
      g_cart[0];  // the inspection record is the host's own: the generic picture
  if (cart.texture_id && cart.width > 0 && cart.height > 0) {
    const float k = std::min(28.0f / cart.width, 28.0f / cart.height);
    ImGui::Image(static_cast<ImTextureID>(cart.texture_id),
                 ImVec2(cart.width * k, cart.height * k));
  } else {
    ImGui::Dummy(ImVec2(28, 28));
  }
  char shown[256];
  ImGui::SetCursorPos(ImVec2(x + 32, top.y + 2));
  if (inserted) {
    // The column width minus the 32 already taken by the small cartridge picture and its gap.
    elide_left(tail(rom), T - 32, shown, sizeof shown);
    ImGui::TextColored(v4(t.text), "%s", shown);
  } else {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Empty"));
  }
  ImGui::SetCursorPos(ImVec2(x + 32, top.y + 2 + ImGui::GetTextLineHeight() + 4));
  ImGui::TextColored(v4(t.text_muted), "%s", tr(inserted ? "No save data" : "No cartridge"));
  // Separates the equally named buttons of different ports when several bodies share a screen.
  // Both ways out of the function have to pop it.
  ImGui::PushID(port);
  ImGui::SetCursorPos(ImVec2(x, top.y + 48));
  // Static storage keeps the pattern lists valid after this function has returned, however long
  // the picker uses them.
  static const char* const kCarts[] = {"*.gb", "*.gbc"};
  static const char* const kSaves[] = {"*.srm"};
  if (ImGui::Button(tr(inserted ? "Change cartridge..." : "Insert cartridge..."), ImVec2(T, 28))) {
    // Must be set before ui_pick, because pick_cart_done reads the port from here.
    s_pick_port = port;
    ui_pick(m, kPickOpen, "Select Game Boy cartridge", kCarts, 2, "Game Boy cartridge (.gb .gbc)",
            pick_cart_done);
  }
  if (!inserted) {
    // Ends the body below the 112-high picture plus 10, since the cursor would otherwise stay
    // under the button and later widgets would overlap the picture.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 122));
    ImGui::PopID();
    return;
  }
  ImGui::SetCursorPos(ImVec2(x, top.y + 80));
  if (ImGui::Button(tr("Remove"), ImVec2(T, 26))) {
    launcher_model_clear_tpak(m, port);
    // Removing the cartridge is not meant to change the pak kind: if clearing left the Transfer
    // Pak disabled, it is switched back on, so the port keeps its body with an empty slot.
    if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
  }
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 122));
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Battery save"));
  // When the port has no save path a fixed text takes its place; otherwise just the last part of
  // the path is shown, shortened to the section's width.
  elide_left(save[0] ? tail(save) : tr("Default (runtime chooses)"), W, shown, sizeof shown);
  ImGui::TextUnformatted(shown);
  // Two buttons share the width W with one gap between them: 420 with a gap of 8 gives 206 each.
  const float bw = (W - t.gap_sm) / 2;
  if (ImGui::Button(tr("Browse save..."), ImVec2(bw, 26))) {
    s_pick_port = port;
    ui_pick(m, kPickOpen, "Select battery save", kSaves, 1, "Game Boy battery save (.srm)",
            pick_save_done);
  }
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(tr("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* tp) {
  const LauncherTheme& t = *tp;
  // The cap of four matches the size of shown, which is filled without another bounds check.
  const int ports = std::min(launcher_model_pak_ports(m), 4);
  // Holds the port numbers that have something to draw, so a port set to "None" leaves no hole in
  // the grid.
  int shown[4], n = 0;
  for (int p = 0; p < ports; ++p)
    if (pak_kind(m, p).body) shown[n++] = p;
  if (ports < 1 || n == 0) return;
  const float gap = t.gap_md, avail = ImGui::GetContentRegionAvail().x;
  // Adding one gap to the available width counts a gap for each column, though the last has none.
  // With 940 available and a gap of 12, 952 / 312 gives 3 columns, each (940 - 24) / 3 wide, about
  // 305. There are never more columns than cards and never fewer than one.
  const int d = std::clamp(static_cast<int>((gap + avail) / (300 + gap)), 1, n);
  float w = (avail - (d - 1) * gap) / d;
  // Gaps wider than the available space would give a zero or negative width, which ImGui reads as
  // "fill" or "measure from the right edge".
  if (w < 1) w = avail;
  for (int j = 0; j < n; ++j) {
    const int e = shown[j];
    // Cards after the first in a row continue on its line; the first card of each later row gets a
    // vertical gap instead.
    if (j % d != 0)
      ImGui::SameLine(0, gap);
    else if (j > 0)
      ImGui::Dummy(ImVec2(0, gap));
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", e);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, ImVec2(w, 0), ImGuiChildFlags_AutoResizeY);
    // Popped as soon as the outer child has begun, so that only this child is transparent and the
    // bordered one inside keeps the theme's background.
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "pak%d", e);
    ImGui::BeginChild(id, ImVec2(w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    ImGui::PushID(e);
    char title[64];
    std::snprintf(title, sizeof title, "%s %d - %s", "PLAYER", e + 1, pak_kind(m, e).label);
    // Changes ASCII letters only, so the bytes of any other UTF-8 text pass through untouched.
    // Port 0 with a Transfer Pak becomes "PLAYER 1 - TRANSFER PAK".
    for (char* c = title; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    eyebrow_tracked(title);
    // Not null here, because shown took in only ports whose kind has a body.
    pak_kind(m, e).body(m, t, e);
    ImGui::PopID();
    ImGui::EndChild();
    ImGui::EndChild();
  }
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* tp) {
  const LauncherTheme& t = *tp;
  // A reference into the model, not a copy, so the rows below follow whatever a click on a source
  // button changes within this frame.
  auto& solar = m->cur.solar;
  ImGui::BeginChild("solar", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("SOLAR SENSOR");
  label(t, "Light source");
  // The width of both 96-wide buttons and the gap between them, so the pair ends at the right
  // edge.
  right_align(96 * 2 + t.gap_sm);
  if (ImGui::Button(solar.source == 0 ? "Live \xE2\x9C\x93" : tr("Live"), ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  tooltip_now(tr("Read the current sunlight where you are."));
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(solar.source == 1 ? "Fixed \xE2\x9C\x93" : tr("Fixed"), ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  tooltip_now(tr("Hold a chosen level. Makes no network request."));
  ImGui::Dummy(ImVec2(0, 4));
  // Source 1 shows the fixed level; any other value falls through to the rows of the live source.
  if (solar.source == 1) {
    label(t, "Level");
    right_align(200);
    ImGui::SetNextItemWidth(200);
    // The slider edits a copy, and the model changes only through its setter when the value moved.
    // The other sliders and checkboxes here work the same way.
    int step = solar.manual_step;
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8"))
      launcher_model_set_solar_manual_step(m, step);
  } else {
    solar_text_row(m, t, "Postal code", solar.postal_code,
                   "(not set \xE2\x80\x94 sensor stays dark)", true, &s_zip_editing, s_zip_buf,
                   sizeof s_zip_buf, "##solarzip", 80, "Edit", "Save", "Cancel",
                   launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    // This row shares the window with the postal code row, so its buttons carry a "##cc" suffix:
    // ImGui does not draw it but counts it in the ID, which keeps the two "Edit" buttons distinct.
    solar_text_row(m, t, "Country", solar.country, "us", true, &s_cc_editing, s_cc_buf,
                   sizeof s_cc_buf, "##solarcc", 60, "Edit##cc", "Save##cc", "Cancel##cc",
                   launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    label(t, "Full sun");
    right_align(200);
    ImGui::SetNextItemWidth(200);
    // A stored value of zero or less is shown as 900. Showing it stores nothing; the model
    // receives a number only once the slider is moved.
    int watts = solar.full_sun > 0 ? solar.full_sun : 900;
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2"))
      launcher_model_set_solar_full_sun(m, watts);
    tooltip_now(
        tr("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
  }
  ImGui::EndChild();
}

void draw_cfg_pak(LauncherModel* m, const LauncherTheme& t, int p) {
  // A player beyond the ports that take a pak gets no section at all, which also keeps p within
  // the ports the model calls below are meant for.
  if (p >= launcher_model_pak_ports(m)) return;
  ImGui::BeginChild("cfg_pak", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("CONTROLLER PAK");
  ImGui::PushID(p);
  pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
  // Looked up after the picker has run, so a kind chosen in this frame already decides which body
  // is drawn.
  if (const auto body = pak_kind(m, p).body) {
    ImGui::Dummy(ImVec2(0, 8));
    body(m, t, p);
  }
  ImGui::PopID();
  ImGui::EndChild();
}

void draw_cfg_mouse(LauncherModel* m, const LauncherTheme& t, int p) {
  if (!m->mouse_source_offered || m->cur.sources[p] != 1) return;
  static const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
  ImGui::BeginChild("cfg_mouse", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("MOUSE");
  row_label("Sensitivity", t);
  ImGui::SetNextItemWidth(200);
  float s = m->cur.mouse.sensitivity;
  if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f"))
    launcher_model_set_mouse_sensitivity(m, s);
  // The checkboxes flip these copies, while the model is changed by its toggle on a click.
  // Assigning the copies to the model as well would be a second change.
  bool ix = m->cur.mouse.invert_x != 0, iy = m->cur.mouse.invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
  // Without a profile the count is 0, so every combo offers "None" alone and the profile pointer
  // is never followed.
  const int count = m->profile ? m->profile->pad_button_count : 0;
  for (int j = 0; j < 3; ++j) {
    // The three combos have the same hidden label, so the row number is what gives each its own
    // ID.
    ImGui::PushID(j);
    row_label(kMouseRows[j], t);
    const int b = m->cur.mouse.buttons[j];
    // A stored button can lie outside the current profile's list. It is then shown as "None"
    // instead of being used as an index; the stored number stays until the user picks something.
    const bool none = b < 0 || b >= count;
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", none ? tr("None") : m->profile->pad_buttons[b].name)) {
      if (ImGui::Selectable(tr("None"), b < 0)) launcher_model_set_mouse_bind(m, j, -1);
      for (int k = 0; k < count; ++k) {
        ImGui::PushID(k);
        if (ImGui::Selectable(m->profile->pad_buttons[k].name, b == k))
          launcher_model_set_mouse_bind(m, j, k);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
}

namespace {

// Player 1's gamepad among the listed pads, by instance id and GUID.
const LauncherGamepadInfo* motion_pad(const LauncherModel* m) {
  // Source 2 is the gamepad source; for any other source there is no pad to read, even if an
  // instance or GUID is still stored.
  if (m->cur.sources[0] != 2 || g_pad_count < 1) return nullptr;
  // An instance id of 0 and an empty GUID each mean "not known". The three tests in the loop cover
  // both known, only the instance known and only the GUID known; with neither known no pad
  // matches.
  const int id = m->pad_instance[0];
  const char* guid = m->cur.pad_guids[0];
  // Looks at eight entries at most, even if g_pad_count were larger.
  for (int k = 0; k < g_pad_count && k < 8; ++k) {
    const LauncherGamepadInfo& pad = g_pads[k];
    if (id != 0 && guid[0] && (pad.instance_id == id || std::strcmp(pad.guid, guid) == 0))
      return &pad;
    if (id != 0 && !guid[0] && pad.instance_id == id) return &pad;
    if (id == 0 && guid[0] && std::strcmp(pad.guid, guid) == 0) return &pad;
  }
  return nullptr;
}

}  // namespace

MotionReading motion_reading(const LauncherModel* m) {
  // Starts zeroed, so without a gyro the sensor and output stay 0 and the meter rests at its
  // centre.
  MotionReading r{};
  const LauncherGamepadInfo* pad = motion_pad(m);
  r.found = pad != nullptr;
  r.has_gyro = pad && pad->has_gyro;
  if (r.has_gyro) {
    r.sensor = pad->gyro;
    // The sign is reversed and the result limited to the meter's range. A reading of 1.5 rad/s at
    // sensitivity 2 gives -384; at sensitivity 1 the limit is reached at 12 rad/s.
    r.output = std::clamp(r.sensor * -128.0f * m->cur.gyro_sensitivity, -1536.0f, 1536.0f);
  }
  // Points into the pad's own record instead of copying the text, so it is for use within the
  // frame and not for keeping.
  r.name = pad ? pad->name : nullptr;
  return r;
}

void draw_cfg_motion(LauncherModel* m, const LauncherTheme& t, int p) {
  if (!m->gyro_offered || p != 0) return;
  ImGui::BeginChild("cfg_motion", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("MOTION");
  row_label("Gyro sensitivity", t);
  ImGui::SetNextItemWidth(200);
  float s = m->cur.gyro_sensitivity;
  if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx"))
    launcher_model_set_gyro_sensitivity(m, s);
  // Read after the slider, so the meter works from the sensitivity as it stands after this frame's
  // input.
  const MotionReading r = motion_reading(m);
  if (r.has_gyro)
    ImGui::TextUnformatted(r.name);
  else
    ImGui::TextUnformatted(
        tr(r.found ? "Selected controller has no gyro sensor" : "No gyro controller detected"));
  const float W = std::min(ImGui::GetContentRegionAvail().x, 360.0f), H = 26;
  // The corner has to be taken before Dummy, which reserves the space and moves the cursor on.
  // Draw list calls use screen coordinates and reserve nothing themselves.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(W, H));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + W, a.y + H);
  dl->AddRectFilled(a, b, col(t.control), t.radius_sm);
  dl->AddRect(a, b, col(t.border), t.radius_sm, 0, 1.0f);
  const float cx = a.x + W * 0.5f;
  // Five ticks, 0.2 W apart. At a width of 360 they stand 72 and 144 pixels either side of the
  // centre, which is 40 and 80 percent of full output; the centre tick is thicker.
  for (int j = -2; j <= 2; ++j)
    dl->AddLine(ImVec2(cx + j * 0.2f * W, a.y + 7), ImVec2(cx + j * 0.2f * W, b.y - 7),
                col(j == 0 ? t.text_muted : t.border), j == 0 ? 2.0f : 1.0f);
  const float fraction = r.output / 1536.0f;
  // Full output reaches half the width from the centre. An output of -384 is a fraction of -0.25,
  // so at a width of 360 the marker stands 45 pixels left of the centre.
  const float x = cx + W * fraction * 0.5f;
  // The bar runs from the centre to the marker on either side, so min and max put its corners in
  // order. At zero there is no bar, only the marker.
  if (fraction != 0)
    dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9), ImVec2(std::max(cx, x), b.y - 9),
                      col(t.accent), 3.0f);
  dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3), col(r.has_gyro ? t.ok : t.warn), 3.0f);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", r.output, r.sensor);
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr("A compatible controller motion sensor is used automatically. Mouse drag "
                        "remains available as a "
                        "fallback."));
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

void draw_cfg_zapper(LauncherModel* m, const LauncherTheme& t) {
  if (!m->zapper_offered) return;
  ImGui::BeginChild("cfg_zapper", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(v4(t.accent), "%s", tr("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  // Copies for the checkboxes; the model's toggles do the real change, once for each click.
  bool mouse = m->zapper_mouse, cross = m->zapper_crosshair;
  if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse))
    launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross))
    launcher_model_toggle_zapper_crosshair(m);
  ImGui::EndChild();
}

// Expects a non-null model. A provider without both callbacks counts as offering nothing, and the
// search stops at the first enabled feature with the flag.
bool camera_feature_enabled(const LauncherModel* m) {
  const RecompLauncherCModProvider* mods = m->mods;
  if (!mods || !mods->feature_count || !mods->feature_get) return false;
  const int n = mods->feature_count(mods->user_data);
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f{};
    if (mods->feature_get(mods->user_data, i, &f) && f.enabled && f.camera_3d) return true;
  }
  return false;
}

void draw_cfg_camera(LauncherModel* m, const LauncherTheme& t, int p) {
  // The player is tested first, so the provider's features are queried only for player 0.
  if (p != 0 || !camera_feature_enabled(m)) return;
  // The index is the action number used for camera_bind_names and for starting a capture, so the
  // order must stay in step with the model.
  static const char* const kActionLabels[12] = {
      "Look up", "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
      "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Darad 3D"};
  static const char* const kPadDefaults[12] = {"Right stick up",
                                               "Right stick down",
                                               "Right stick left",
                                               "Right stick right",
                                               "-",
                                               "-",
                                               "-",
                                               "-",
                                               "-",
                                               "-",
                                               "-",
                                               "-"};
  // Has to precede the table, which prints camera_bind_names.
  launcher_binds_refresh_camera(m);
  ImGui::BeginChild("cfg_camera", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("3D CAMERA");
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(
      v4(t.text_muted), "%s",
      tr("Active while the enabled Darad mod is running. Right-stick look is the gamepad default; "
         "keyboard actions use the numpad."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; ++row) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr(kActionLabels[row]));
      ImGui::TableNextColumn();
      const float w = ImGui::GetContentRegionAvail().x;
      // Fixed before the button, because its click may start a capture. Two colours are pushed and
      // two popped on the strength of this one value.
      const bool listening = m->camera_capture_active && m->camera_capture_row == row;
      if (listening) {
        ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, v4(t.on_accent));
      }
      char text[64];
      // The undrawn "##key" part keeps the label from being empty when a binding has no name; an
      // empty label would leave the button without an ID of its own.
      std::snprintf(text, sizeof text, "%s##key",
                    listening ? tr("[ press a key... ]") : m->camera_bind_names[row]);
      if (ImGui::Button(text, ImVec2(w, 0))) launcher_model_begin_camera_capture(m, row);
      if (listening) ImGui::PopStyleColor(2);
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(v4(t.text_muted), "%s", tr(kPadDefaults[row]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active) {
    ImGui::SameLine();
    ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  }
  ImGui::EndChild();
}
