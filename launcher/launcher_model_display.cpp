// The display, audio and system rows of the settings page: toggles, cycles through fixed value
// tables, clamped setters and the labels the rows show, all on the model's settings copy.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"

namespace {

// Indexed by cur.fullscreen, 0 to 2. The label function clamps before it indexes, so a bad stored
// value still finds a name.
constexpr const char* kNames[] = {"Off", "Borderless", "Exclusive"};
// Indexed by cur.aspect. Entries 1 and 2 are selectable when bits 2 and 4 of aspect_choices are
// set.
constexpr const char* kLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Used when the profile brings no screen kinds of its own. The literal 4 in the two screen-kind
// functions is this table's length and must change with it.
constexpr const char* kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
// 0 is a real entry, shown as "Display refresh", so the cycle passes through it after 240.
constexpr int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Next entry after v in a cycle table; `other` when v is not in it.
template <size_t N>
int next_in(const int (&table)[N], int v, int other) {
  // The modulo makes the last entry lead to the first: 240 at index 5 of six gives index 0. With
  // duplicates in a table, the first match would count.
  for (size_t i = 0; i < N; ++i)
    if (table[i] == v) return table[(i + 1) % N];
  return other;
}

// Renderers come in three shapes: a list with ids, a list with labels only, or a built-in pair.
// Ids win as soon as the array exists, even when the count is 0, so callers check the count
// themselves.
bool has_ids(const LauncherModel* m) { return m->renderer_ids != nullptr; }
// Labels with no positive count do not qualify, and the built-in pair is used instead.
bool has_labels(const LauncherModel* m) { return m->renderer_labels && m->renderer_count > 0; }

}  // namespace

void launcher_model_cycle_scale(LauncherModel* m) {
  if (!m) return;
  int v = m->cur.window_scale + 1;
  // Runs 1 to 6 and back to 1. A negative value also lands on 1: -3 gives v = -2, which is
  // rejected.
  m->cur.window_scale = (v <= 0 || m->cur.window_scale >= 6) ? 1 : v;
}
void launcher_model_set_scale(LauncherModel* m, int s) {
  if (m) m->cur.window_scale = clampi(s, 1, 6);
}
const char* launcher_model_scale_label(const LauncherModel* m) {
  // The returned text lives in a static buffer that the next call overwrites, so a caller that
  // keeps it must copy it. The other labels built with snprintf work the same way, each with its
  // own buffer.
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%dx", (!m || m->cur.window_scale <= 0) ? 1 : m->cur.window_scale);
  return buf;
}
void launcher_model_cycle_window_size(LauncherModel* m) {
  static const int kWidths[] = {640, 960, 1280, 1600, 1920};
  // A width outside the table, such as the 0 shown as "Automatic", goes to 640.
  if (m) m->cur.window_width = next_in(kWidths, m->cur.window_width, 640);
}
const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char buf[32];
  if (!m || m->cur.window_width <= 0) return "Automatic";  // fitted to the screen
  int w = m->cur.window_width;
  int a = m->cur.aspect;
  // Multiplying before dividing keeps the integer result exact up to the final rounding down: a
  // width of 1280 gives 720 at 16:9, 548 at 21:9 and 960 at 4:3.
  int h = a == 1 ? w * 9 / 16 : (a >= 2 ? w * 9 / 21 : w * 3 / 4);
  // The two escaped bytes are the UTF-8 multiplication sign. The space after them also ends the
  // hex escape.
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}
void launcher_model_cycle_fullscreen(LauncherModel* m) {
  if (!m) return;
  int v = m->cur.fullscreen;
  // A negative value counts as 0 and so moves to 1; 2 and above wrap to 0.
  m->cur.fullscreen = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
}
void launcher_model_set_fullscreen(LauncherModel* m, int v) {
  if (m) m->cur.fullscreen = clampi(v, 0, 2);
}
void launcher_model_toggle_fullscreen(LauncherModel* m) {
  // Either fullscreen kind goes back to 0, and the way in is always 1. Exclusive mode is reached
  // through the cycle or the setter.
  if (m) m->cur.fullscreen = m->cur.fullscreen == 0 ? 1 : 0;
}
const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kNames[clampi(m ? m->cur.fullscreen : 0, 0, 2)];
}
void launcher_model_toggle_filter(LauncherModel* m) {
  if (!m) return;
  m->cur.linear_filter = m->cur.linear_filter ? 0 : 1;
  // Linear and sharp exclude each other where the three-way filter is offered, so switching linear
  // on drops sharp.
  if (m->cur.linear_filter && m->scaling_filter_offered) m->cur.sharp_filter = 0;
}
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m || !m->scaling_filter_offered) return;
  // The order is Nearest, Linear, Sharp, Nearest. Sharp is tested first, as in the label, so if
  // both flags were stored the row reads Sharp and the next step clears both.
  if (m->cur.sharp_filter) {
    m->cur.sharp_filter = 0;
    m->cur.linear_filter = 0;
  } else if (m->cur.linear_filter) {
    m->cur.linear_filter = 0;
    m->cur.sharp_filter = 1;
  } else {
    m->cur.linear_filter = 1;
  }
}
const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  if (m && m->cur.sharp_filter) return "Sharp fractional";
  if (m && m->cur.linear_filter) return "Linear";
  return "Nearest";
}
void launcher_model_toggle_affine_filter(LauncherModel* m) {
  if (m && m->affine_filter_offered) m->cur.affine_filter = !m->cur.affine_filter;
}
void launcher_model_toggle_frame_blend(LauncherModel* m) {
  if (m && m->frame_blend_offered) m->cur.frame_blend = !m->cur.frame_blend;
}
void launcher_model_set_run_ahead(LauncherModel* m, int n) {
  if (m && m->run_ahead_offered) m->cur.run_ahead = clampi(n, 0, 4);
}
void launcher_model_cycle_vsync(LauncherModel* m) {
  if (!m || !m->vsync_offered) return;
  int v = m->cur.vsync;
  // The values are 1 on, 2 off and 3 adaptive. Anything else counts as 1, matching the "On" its
  // label shows, so the next step is 2.
  m->cur.vsync = (v < 1 || v > 3) ? 2 : (v == 3 ? 1 : v + 1);
}
void launcher_model_set_vsync(LauncherModel* m, int v) {
  // An out-of-range value is ignored here, not clamped, and the current mode stays.
  if (m && m->vsync_offered && v >= 1 && v <= 3) m->cur.vsync = v;
}
void launcher_model_toggle_vsync(LauncherModel* m) {
  // Adaptive counts as on, so it toggles to off; switching back gives plain on, not adaptive.
  if (m && m->vsync_offered) m->cur.vsync = m->cur.vsync == 2 ? 1 : 2;
}
const char* launcher_model_vsync_label(const LauncherModel* m) {
  int v = m ? m->cur.vsync : 1;
  return v == 2 ? "Off" : (v == 3 ? "Adaptive" : "On");
}

int launcher_model_renderer_offered(const LauncherModel* m) {
  if (!m || !m->renderer_offered) return 0;
  // An id list with no entries withdraws the choice. Without ids there is still the built-in pair
  // to choose from.
  return has_ids(m) ? (m->renderer_count > 0) : 1;
}
int launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  if (has_ids(m)) return std::max(m->renderer_count, 0);
  // Without ids, missing labels or a count of 0 or less mean the built-in pair, hence 2.
  if (!m->renderer_labels) return 2;
  return m->renderer_count <= 0 ? 2 : m->renderer_count;
}
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
  if (!m) return "";
  if (has_ids(m)) {
    if (i < 0 || i >= m->renderer_count) return "";
    // A null or empty label falls back to the renderer's id, so an entry with an id still shows a
    // name.
    if (m->renderer_labels && m->renderer_labels[i] && m->renderer_labels[i][0])
      return m->renderer_labels[i];
    return m->renderer_ids[i] ? m->renderer_ids[i] : "";
  }
  if (has_labels(m)) {
    if (i < 0 || i >= m->renderer_count) return "";
    return m->renderer_labels[i] ? m->renderer_labels[i] : "";
  }
  // The profile's names are read as a pair: index 0 takes the first and every other index the
  // second.
  if (m->profile && m->profile->renderer_names) return m->profile->renderer_names[i == 0 ? 0 : 1];
  return i == 0 ? "Software" : "OpenGL";
}
const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  int i = m->cur.renderer_index;
  // In the labels-only shape a stale index shows the nearest entry. With ids it is passed on as it
  // is, and an out-of-range index yields an empty label.
  if (!has_ids(m) && has_labels(m)) i = clampi(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}
const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->cur.renderer : ""; }
const char* launcher_model_renderer_note(const LauncherModel* m) {
  return m ? m->renderer_note : nullptr;
}
// Keeps index and stored id in step. The index is clamped, so asking for entry 9 of three selects
// entry 2.
void launcher_model_set_renderer(LauncherModel* m, int i) {
  if (!launcher_model_renderer_offered(m)) return;
  if (has_ids(m)) {
    if (m->renderer_count <= 0) return;
    m->cur.renderer_index = clampi(i, 0, m->renderer_count - 1);
    safe_copy(m->cur.renderer, 64, m->renderer_ids[m->cur.renderer_index]);
    return;
  }
  int top = has_labels(m) ? m->renderer_count - 1 : 1;
  m->cur.renderer_index = clampi(i, 0, top);
  // Without ids the index alone identifies the renderer, so a name left from an id list is
  // cleared.
  m->cur.renderer[0] = '\0';
}
// Selects by exact, case-sensitive match. An id that is not in the list leaves both index and name
// untouched.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
  if (!launcher_model_renderer_offered(m) || !has_ids(m) || !id || !id[0]) return;
  for (int i = 0; i < m->renderer_count; ++i) {
    if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
      m->cur.renderer_index = i;
      safe_copy(m->cur.renderer, 64, id);
      return;
    }
  }
}
void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  if (has_ids(m)) {
    if (m->renderer_count <= 0) return;
    m->cur.renderer_index = (m->cur.renderer_index + 1) % m->renderer_count;
    // The remainder keeps the sign of a negative index: -5 with three entries becomes -4 % 3 = -1,
    // which is reset to 0 before it is used to index the ids.
    if (m->cur.renderer_index < 0) m->cur.renderer_index = 0;
    safe_copy(m->cur.renderer, 64, m->renderer_ids[m->cur.renderer_index]);
  } else if (has_labels(m)) {
    m->cur.renderer_index = (m->cur.renderer_index + 1) % m->renderer_count;
    if (m->cur.renderer_index < 0) m->cur.renderer_index = 0;
  } else {
    m->cur.renderer_index = m->cur.renderer_index == 0 ? 1 : 0;
  }
}
// Makes stored settings fit the renderers on offer. With ids the stored name decides and the index
// is derived from it, so a reordered list keeps the same renderer; in the other shapes the index
// decides.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m || !m->renderer_offered) return;
  RecompLauncherCSettings& s = m->cur;
  if (has_ids(m)) {
    if (m->renderer_count <= 0) {
      s.renderer_index = 0;
      s.renderer[0] = '\0';
      return;
    }
    for (int i = 0; i < m->renderer_count; ++i) {
      if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer) == 0) {
        s.renderer_index = i;
        return;
      }
    }
    // The stored name matched no entry, so the first one takes over and its id replaces the name.
    s.renderer_index = 0;
    safe_copy(s.renderer, 64, m->renderer_ids[0]);
    return;
  }
  if (has_labels(m)) {
    // An index in range is kept as it is. Otherwise the first label containing "OpenGL" is chosen,
    // and entry 0 when there is none.
    if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < m->renderer_count; ++i) {
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
      }
    }
    return;
  }
  // The built-in pair knows only 0 and 1; any other index becomes 0.
  s.renderer_index = s.renderer_index == 1 ? 1 : 0;
}
void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m || !m->shader_offered) return;
  safe_copy(m->cur.shader, sizeof m->cur.shader, path ? path : "");
  // A non-empty path also switches output method and renderer. A null or empty path only empties
  // the shader setting and leaves those two as they were.
  if (path && path[0]) {
    m->cur.output_method = 2;
    m->cur.renderer_index = 1;
    // The id is written along with the index because launcher_model_apply_renderer_settings goes
    // by the name and would otherwise return to the earlier renderer.
    if (m->renderer_ids && m->renderer_count > 1)
      safe_copy(m->cur.renderer, 64, m->renderer_ids[1]);
    else
      m->cur.renderer[0] = '\0';
  }
}
void launcher_model_clear_shader_path(LauncherModel* m) {
  if (m && m->shader_offered) m->cur.shader[0] = '\0';
}

int launcher_model_internal_resolution_offered(const LauncherModel* m) {
  // The one gate for this group: the count is 0 when it fails, so the loops and range checks below
  // never touch a null model or null arrays.
  return m && m->supersampling_offered && m->ir_labels && m->ir_values && m->ir_count > 0;
}
int launcher_model_internal_resolution_count(const LauncherModel* m) {
  return launcher_model_internal_resolution_offered(m) ? m->ir_count : 0;
}
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  return m->ir_labels[i] ? m->ir_labels[i] : "";
}
// The setting holds a value from ir_values, not a position, so the position is searched for. The
// result is -1 when the value is not listed, which the label lookup turns into an empty string.
int launcher_model_internal_resolution_index(const LauncherModel* m) {
  for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i)
    if (m->ir_values[i] == m->cur.internal_resolution) return i;
  return -1;
}
const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
  return launcher_model_internal_resolution_label_at(m,
                                                     launcher_model_internal_resolution_index(m));
}
void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
  if (i >= 0 && i < launcher_model_internal_resolution_count(m))
    m->cur.internal_resolution = m->ir_values[i];
}
const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
  return launcher_model_internal_resolution_offered(m) ? m->ir_note : nullptr;
}
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
  // Replaces a stored value that is no longer listed with the first one offered; a listed value
  // stays.
  if (launcher_model_internal_resolution_offered(m) &&
      launcher_model_internal_resolution_index(m) < 0)
    m->cur.internal_resolution = m->ir_values[0];
}
void launcher_model_cycle_supersampling(LauncherModel* m) {
  if (!m) return;
  int v = m->cur.supersampling;
  // Values of 0 or less are shown as 1x and therefore step to 2, just as 1 does. From 4 the cycle
  // returns to 1.
  m->cur.supersampling = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}
const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->cur.supersampling : 1;
  if (v <= 1) return "1x";
  std::snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
  return buf;
}
// Antialiasing is one switch: the renderers and settings.toml know only on and off.
void launcher_model_cycle_aa(LauncherModel* m) {
  if (m) m->cur.antialiasing = m->cur.antialiasing ? 0 : 1;
}
const char* launcher_model_aa_label(const LauncherModel* m) {
  return m && m->cur.antialiasing ? "On" : "Off";
}
void launcher_model_toggle_texture_filter(LauncherModel* m) {
  if (m) m->cur.texture_filter = !m->cur.texture_filter;
}
const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  return m && m->cur.texture_filter ? "Bilinear" : "Nearest";
}
void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m || !m->fmv_filter_offered) return;
  int v = m->cur.fmv_filter;
  // An unset value such as 0 is labelled Bicubic, the same as 4, so both move on to 1.
  m->cur.fmv_filter = (v < 1 || v > 4) ? 1 : (v == 4 ? 1 : v + 1);
}
const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->cur.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}
void launcher_model_toggle_geometry_correction(LauncherModel* m) {
  if (m) m->cur.geometry_correction = !m->cur.geometry_correction;
}
// Answers 1 when geometry correction is switched on but the picture is still at single resolution.
// Where internal resolutions are offered, their value decides and supersampling is not consulted.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
  if (!m || !m->cur.geometry_correction) return 0;
  if (launcher_model_internal_resolution_offered(m)) return m->cur.internal_resolution == 1;
  return m->cur.supersampling < 2;
}
void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  if (m) m->cur.perspective_texturing = !m->cur.perspective_texturing;
}

// Needs a non-null model; the caller checks. A profile list counts only with both an array and a
// positive count, so the result is at least 1 and can be used as a divisor.
static int screen_kind_count(const LauncherModel* m) {
  const LauncherSystemProfile* p = m->profile;
  return (p && p->screen_kinds && p->screen_kind_count > 0) ? p->screen_kind_count : 4;
}
void launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (!m) return;
  int n = screen_kind_count(m);
  int v = m->cur.screen_kind;
  // A negative value counts as 0, and 1 % n stays 0 when there is a single kind. A value past the
  // end counts as the last: with four kinds, 9 becomes 3 and wraps to 0.
  m->cur.screen_kind = v < 0 ? 1 % n : (std::min(v, n - 1) + 1) % n;
}
const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  if (!m) return kScreenKindNames[0];
  const LauncherSystemProfile* p = m->profile;
  // This must stay the same condition as in screen_kind_count, or the cycle and the label would
  // disagree about the list.
  bool own = p && p->screen_kinds && p->screen_kind_count > 0;
  int n = own ? p->screen_kind_count : 4;
  int i = clampi(m->cur.screen_kind, 0, n - 1);
  return own ? p->screen_kinds[i] : kScreenKindNames[i];
}
void launcher_model_toggle_scanlines(LauncherModel* m) {
  if (!m || !m->scanlines_offered) return;
  m->cur.scanlines = !m->cur.scanlines;
  // Strength 0 means not yet set; it becomes 50, the figure the percentage getter already reports
  // for it.
  if (m->cur.scanlines && m->cur.scanline_strength == 0) m->cur.scanline_strength = 50;
}
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int p) {
  // The lower limit is 1 because 0 is kept for the unset state.
  if (m && m->scanlines_offered) m->cur.scanline_strength = clampi(p, 1, 100);
}
int launcher_model_scanline_strength_pct(const LauncherModel* m) {
  if (!m) return 50;
  int v = m->cur.scanline_strength;
  return (v >= 1 && v <= 100) ? v : 50;
}
void launcher_model_toggle_frame_interp(LauncherModel* m) {
  if (m) m->cur.frame_interp = !m->cur.frame_interp;
}
void launcher_model_cycle_interp_fps(LauncherModel* m) {
  if (m) m->cur.interp_fps = next_in(kInterpFpsTable, m->cur.interp_fps, 90);
}
const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->cur.interp_fps : 0;
  if (v == 0) return "Display refresh";
  std::snprintf(buf, sizeof buf, "%d fps", v);
  return buf;
}

// Steps one row through whichever shape the configuration has: named aspects first, then the
// aspect_choices bits, then the plain widescreen flag. The adaptive view, where offered, comes
// last before the row starts again.
void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->cur;
  bool adaptive_on = m->adaptive_view_offered && s.adaptive_view;
  // Ends a round of aspects. The aspect is left alone when adaptive view comes on; the next step,
  // which switches it off, resets the aspect to 0.
  auto wrap = [&] {
    if (m->adaptive_view_offered)
      s.adaptive_view = 1;
    else
      s.aspect = 0;
  };
  // With three labels and adaptive view offered, the steps are 0, 1, 2, adaptive, 0. Without
  // adaptive view, 2 goes straight back to 0.
  if (m->aspect_label_count > 0) {
    if (adaptive_on) {
      s.adaptive_view = 0;
      s.aspect = 0;
      return;
    }
    int next = s.aspect + 1;
    if (s.aspect < 0 || next >= m->aspect_label_count)
      wrap();
    else
      s.aspect = next;
    return;
  }
  if (m->aspect_choices) {
    if (adaptive_on) {
      s.adaptive_view = 0;
      s.aspect = 0;
      return;
    }
    // Bit 2 offers 16:9 and bit 4 offers 21:9, while 4:3 needs no bit. With only bit 4 set, aspect
    // 0 skips to 2 and then wraps.
    bool w16 = m->aspect_choices & 2, w21 = m->aspect_choices & 4;
    if (s.aspect < 0)
      s.aspect = 0;
    else if (s.aspect == 0) {
      if (w16)
        s.aspect = 1;
      else if (w21)
        s.aspect = 2;
      else
        wrap();
    } else if (s.aspect == 1) {
      if (w21)
        s.aspect = 2;
      else
        wrap();
    } else {
      wrap();
    }
    return;
  }
  // With both offered the order is native, widescreen, adaptive, native. Widescreen is cleared on
  // entering adaptive so that the two flags are not left on together.
  if (adaptive_on) {
    s.adaptive_view = 0;
    s.widescreen = 0;
  } else if (s.widescreen) {
    if (m->adaptive_view_offered) s.adaptive_view = 1;
    s.widescreen = 0;
  } else if (m->widescreen_offered) {
    s.widescreen = 1;
  } else if (m->adaptive_view_offered) {
    s.adaptive_view = 1;
  }
}
const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // Adaptive view outranks the stored aspect, which may still hold the last fixed choice.
  if (m->adaptive_view_offered && m->cur.adaptive_view) return "Adaptive";
  if (m->aspect_label_count > 0)
    return m->aspect_labels[clampi(m->cur.aspect, 0, m->aspect_label_count - 1)];
  if (m->aspect_choices) return kLabels[clampi(m->cur.aspect, 0, 2)];
  return m->cur.widescreen ? "16:9 fixed" : "Native";
}
void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m && m->widescreen_offered) m->cur.widescreen = !m->cur.widescreen;
}
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m && m->adaptive_view_offered) m->cur.adaptive_view = !m->cur.adaptive_view;
}
void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->cur;
  // The aspect is held while adaptive view is active in fullscreen; in a window it can still be
  // changed.
  if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen) return;
  if (m->aspect_label_count > 0) {
    int n = m->aspect_label_count;
    s.aspect = s.aspect < 0 ? 1 % n : (clampi(s.aspect, 0, n - 1) + 1) % n;
  } else if (m->aspect_choices) {
    bool w16 = m->aspect_choices & 2, w21 = m->aspect_choices & 4;
    int i = clampi(s.aspect, 0, 2);
    // Unlike the view-mode cycle, this one moves through fixed aspects only. With both bits set it
    // goes 0, 1, 2, 0; with only bit 4, 0, 2, 0; with neither, it stays at 0.
    s.aspect = i == 0 ? (w16 ? 1 : (w21 ? 2 : 0)) : (i == 1 ? (w21 ? 2 : 0) : 0);
  }
}
const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (m && m->aspect_label_count > 0)
    return m->aspect_labels[clampi(m->cur.aspect, 0, m->aspect_label_count - 1)];
  return kLabels[clampi(m ? m->cur.aspect : 0, 0, 2)];
}
// Kind 0 is offered even without a model. This looks at the aspect_choices bits only, not at the
// named aspect labels.
int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
  if (kind == 0) return 1;
  if (!m) return 0;
  if (kind == 1) return (m->aspect_choices & 2) ? 1 : 0;
  if (kind == 2) return (m->aspect_choices & 4) ? 1 : 0;
  return 0;
}
void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m || m->display_layout_count <= 0) return;
  int n = m->display_layout_count;
  int v = m->cur.display_layout;
  m->cur.display_layout = v < 0 ? 1 % n : (clampi(v, 0, n - 1) + 1) % n;
}
const char* launcher_model_display_layout_label(const LauncherModel* m) {
  // An empty list must return early: the clamp below would otherwise get an upper limit of -1.
  if (!m || m->display_layout_count <= 0) return "Default";
  return m->display_layout_labels[clampi(m->cur.display_layout, 0, m->display_layout_count - 1)];
}
int launcher_model_ws_cells_delta(LauncherModel* m, int d) {
  if (!m || !m->profile || !m->profile->ws_cells) return 0;
  // 0 stands for the default of 8, so the first +1 gives 9. The stored result stays within 1 to
  // 16, which lets a return of 0 mean that the profile has no such setting.
  int v = m->cur.ws_cells == 0 ? 8 : m->cur.ws_cells;
  m->cur.ws_cells = clampi(v + d, 1, 16);
  return m->cur.ws_cells;
}
const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char buf[16];
  int v = (!m || m->cur.ws_cells == 0) ? 8 : clampi(m->cur.ws_cells, 1, 16);
  std::snprintf(buf, sizeof buf, "%d cells", v);
  return buf;
}

void launcher_model_cycle_freq(LauncherModel* m) {
  // The order of the table is the order of the cycle: 32040 follows 48000 and leads back to 32000.
  // An unlisted rate goes to 32000.
  static const int kRates[] = {32000, 44100, 48000, 32040};
  if (m) m->cur.audio_rate = next_in(kRates, m->cur.audio_rate, 32000);
}
const char* launcher_model_freq_label(const LauncherModel* m) {
  static char buf[24];
  std::snprintf(buf, sizeof buf, "%d Hz", m ? m->cur.audio_rate : 0);
  return buf;
}
void launcher_model_volume_delta(LauncherModel* m, int d) {
  // Steps stop at the ends: 95 plus 10 gives 100.
  if (m) m->cur.volume = clampi(m->cur.volume + d, 0, 100);
}
void launcher_model_toggle_spu_hq(LauncherModel* m) {
  if (m) m->cur.spu_hq = !m->cur.spu_hq;
}
void launcher_model_toggle_skip_fmv(LauncherModel* m) {
  if (m) m->cur.skip_fmv = !m->cur.skip_fmv;
}
void launcher_model_toggle_turbo_loads(LauncherModel* m) {
  if (m) m->cur.turbo_loads = !m->cur.turbo_loads;
}
void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m && m->rewind_offered) m->cur.rewind_enabled = !m->cur.rewind_enabled;
}
void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  static const int kDepths[] = {50, 100, 150, 200};
  if (m && m->rewind_offered) m->cur.rewind_depth = next_in(kDepths, m->cur.rewind_depth, 100);
}
const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->cur.rewind_depth : 0;
  // An unlisted depth is shown as 50, and the cycle sends it to 100, the entry after 50, so the
  // row advances as its label suggests.
  if (v != 50 && v != 100 && v != 150 && v != 200) v = 50;
  std::snprintf(buf, sizeof buf, "%d", v);
  return buf;
}
void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  // The intervals settings.toml takes (rewind_interval).
  static const int kIntervals[] = {1, 4, 8, 12, 15};
  if (m && m->rewind_offered)
    m->cur.rewind_interval = next_in(kIntervals, m->cur.rewind_interval, 15);
}
const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char buf[16];
  int v = m ? m->cur.rewind_interval : 0;
  // An unlisted interval is shown as 15, the value the cycle stores for it on its next step.
  if (v != 1 && v != 4 && v != 8 && v != 12) v = 15;
  std::snprintf(buf, sizeof buf, "%d", v);
  return buf;
}
void launcher_model_cycle_language(LauncherModel* m) {
  if (m && m->language_count > 0) m->cur.language = (m->cur.language + 1) % m->language_count;
}
const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !m->language_labels || m->language_count <= 0) return "";
  // An index beyond a shorter list shows the last language; a null entry shows as empty text.
  const char* l = m->language_labels[clampi(m->cur.language, 0, m->language_count - 1)];
  return l ? l : "";
}
void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return;
  // Rounds down to a multiple of 5 before adding 5, so 12 becomes 10 and then 15. From 50 the sum
  // is 55, which the next line turns into 0.
  int v = clampi(m->cur.deadzones[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  // Both entries are kept equal, since the label and the next step read only the first.
  m->cur.deadzones[0] = m->cur.deadzones[1] = v;
}
const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d%%", clampi(m ? m->cur.deadzones[0] : 0, 0, 50));
  return buf;
}
