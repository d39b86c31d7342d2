// Shader presets: the .glsl/.glslp files under assets/shaders (private "_" and hidden "."
// folders skipped), labelled from their relative paths and sorted; and the video panel's shader
// row that picks one, browses for any file, opens the folder or clears the choice. A preset is
// stored relative to the asset root.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "launcher_ui.h"

namespace fs = std::filesystem;

// The shader row rebuilds this list from disk each time it is drawn, then compares its entries
// with the stored setting to find the label to show. Entries hold the path as found under the
// resolved preset folder, which serves for matching and for the tooltip, while picking one writes
// a path relative to the asset root back to the model. The choice itself lives only in the model,
// so replacing the list between frames loses nothing.
static std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};

// A null path leaves the stored shader as it is.
void on_shader(LauncherModel* m, const char* path) {
  if (path) launcher_model_set_shader_path(m, path);
}

// The folder is resolved on the first call and kept, so later calls return the same path even if
// the working directory changes.
std::string root() {
  static const std::string r = asset("assets/shaders");
  return r;
}

}  // namespace

// "crt/scan-lines.glsl" loses its extension, becomes "crt scan lines" and then "Crt Scan Lines".
// Only ASCII a to z is capitalised, so other bytes pass through unchanged.
std::string shader_preset_label(const std::string& relative) {
  fs::path p(relative);
  std::string text = (p.parent_path() / p.stem()).generic_string();
  for (char& c : text)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool start = true;
  for (char& c : text) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = std::isspace(static_cast<unsigned char>(c)) != 0;
  }
  return text;
}

void shader_presets_scan(const std::string& dir, std::vector<ShaderPresetEntry>& out) {
  // Cleared before the folder is tested, so a missing folder gives an empty list and not the
  // previous one.
  out.clear();
  std::error_code ec;
  if (!fs::exists(dir, ec) || ec) return;
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    // This has its own error code: a file whose type cannot be read is skipped, whereas an error
    // in ec ends the walk and keeps what was found so far.
    std::error_code tec;
    if (!e.is_regular_file(tec) || tec) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".glsl" && ext != ".glslp") continue;
    // The name test runs on the relative path, so an underscore or dot folder above dir does not
    // hide every preset. "_lib/a.glsl" and "crt/.tmp.glsl" are both skipped.
    const fs::path rel = e.path().lexically_relative(dir);
    bool hidden = false;
    for (const fs::path& part : rel) {
      const std::string s = part.string();
      if (!s.empty() && (s[0] == '_' || s[0] == '.')) hidden = true;
    }
    if (hidden) continue;
    out.push_back({shader_preset_label(rel.generic_string()), e.path().generic_string()});
  }
  std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) {
    return a.label < b.label;
  });
}

void refresh_shader_presets(void) { shader_presets_scan(root(), g_shader_presets); }

// Compares the files on disk and not the spelling, so two paths to one file match. The setting is
// tried as written first, then through asset(); a file that does not exist matches nothing.
bool shader_path_matches(const char* preset, const char* setting) {
  if (!setting || !setting[0] || !preset) return false;
  std::error_code ec;
  if (fs::equivalent(preset, setting, ec) && !ec) return true;
  ec.clear();
  const bool same = fs::equivalent(preset, asset(setting), ec);
  return same && !ec;
}

void draw_shader_row(LauncherModel* m, const LauncherTheme& t) {
  row_label("Shader", t);
  // The combo takes what the three buttons (78, 72 and 64 wide) and three gaps leave. With 600
  // available and a gap of 8 it is 362 wide, and it never goes below 120.
  const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * t.gap_sm);
  refresh_shader_presets();
  const char* stored = m->cur.shader;
  std::string preview = stored[0] ? tr("Custom") : tr("None");
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (shader_path_matches(e.path.c_str(), stored)) {
      preview = e.label;
      break;
    }
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(tr("None"), !stored[0])) launcher_model_clear_shader_path(m);
    for (const ShaderPresetEntry& e : g_shader_presets) {
      if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path.c_str(), stored))) {
        // Relative to the asset root, which asset() resolves against the program's folder, so the
        // choice holds whatever folder the program is started from.
        const std::string value =
            (fs::path("assets/shaders") / fs::path(e.path).lexically_relative(root()))
                .generic_string();
        launcher_model_set_shader_path(m, value.c_str());
      }
      tooltip_delayed(e.path.c_str());
    }
    // A stored file outside the preset list gets a greyed, selected entry, so the open list still
    // shows what is in force.
    if (stored[0] && preview == tr("Custom")) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  // The tooltip belongs to the last item drawn, so this must stay between the combo and the Browse
  // button.
  if (stored[0]) tooltip_delayed(stored);
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
    ui_pick(m, kPickOpen, tr("Select GLSL shader"), kShaderPatterns, 2,
            "GLSL shader (.glsl .glslp)", on_shader);
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
    std::error_code ec;
    // Created first so that there is a folder to open. The platform hook below may be null, and
    // then the button does no more than this.
    fs::create_directories(root(), ec);
    ImGuiPlatformIO& pio = ImGui::GetPlatformIO();
    if (pio.Platform_OpenInShellFn)
      pio.Platform_OpenInShellFn(ImGui::GetCurrentContext(), root().c_str());
  }
  tooltip_delayed(tr("Open assets/shaders to add presets."));
  ImGui::SameLine(0, t.gap_sm);
  ImGui::BeginDisabled(!stored[0]);
  if (ImGui::Button(tr("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
