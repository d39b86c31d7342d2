// The NES binding store: four players' keys, the Zapper switches and twelve 3D-camera keys in the
// keybinds.ini the NES runner reads. A missing file is created from a full template; changes go
// line by line through the ini writer.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_binds.h"
#include "launcher_ini.h"
#include "store_text.h"

namespace {

// Holds the NES player keys, light-gun switches and camera keys in memory and mirrors them in
// keybinds.ini. The first getter or setter loads the store through rui_nes_binds_init, which sets
// the defaults, lays the file's entries over them and adds camera entries the file lacks. A setter
// updates memory first and then writes just its own entries through the ini writer, so sections
// not parsed here, such as [gamepad1], stay in the file. When no file exists, the template is
// written from the values in memory.
constexpr const char* kNesButton[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows are players 1 and 2, columns follow kNesButton, and the values are SDL scancodes: column 4
// is a, which is 29 for player 1 and 14 for player 2.
constexpr int32_t kNesDefault[2][8] = {{82, 81, 80, 79, 29, 27, 40, 49},
                                       {26, 22, 4, 7, 14, 15, 49, 229}};
constexpr const char* kCameraName[12] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
constexpr int32_t kCameraDefault[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int32_t s_keys[4][8];
int32_t s_camera[12];
// Marks the camera actions the file had an entry for, so that init adds only the others.
bool s_camera_seen[12];
int s_mouse = 1, s_crosshair = 1;
bool s_init;

// Players 3 and 4 have no default keys; 0 stands for unbound.
void defaults_of(int p) {
  for (int b = 0; b < 8; ++b) s_keys[p][b] = p < 2 ? kNesDefault[p][b] : 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads s_keys, s_camera and the two switches, so the defaults must be in place before it runs.
// Only players 1 and 2 get a section; the ini writer adds [player3] or [player4] when a key of
// theirs is first saved.
std::string template_text() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  static const int kOrder[8] = {4, 5, 7, 6,
                                0, 1, 2, 3};  // a, b, select, start, up, down, left, right
  for (int p = 0; p < 2; ++p) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int i : kOrder)
      t += std::string(kNesButton[i]) + " = " + store_key_name(s_keys[p][i]) + "\n";
    t += "\n";
  }
  t += "[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + (s_mouse ? "true" : "false") + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + (s_crosshair ? "true" : "false") + "\n\n";
  t += "[camera]\n# Optional Darad/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < 12; ++a)
    t += std::string(kCameraName[a]) + " = " + store_key_name(s_camera[a]) + "\n";
  t += "\n";
  t += "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  // These sections are only written here. read_text does not know their names and skips their
  // lines.
  for (int g = 1; g <= 2; ++g)
    t += "[gamepad" + std::to_string(g) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = "
         "dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return t;
}

// Lays the entries of the text over the values in memory; what the text does not name keeps its
// value. Entries apply in file order, so the last of a repeated key wins, which is also the one
// the ini writer replaces.
void read_text(const std::string& text) {
  enum { kNone, kPlayer, kZapper, kCamera } kind = kNone;
  int player = 0;
  for (const std::string& raw : store_split_lines(text)) {
    std::string line = store_trim(raw, " \t\r\n\f\v");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      // Cleared before the name is tested, so that entries under an unknown section are not taken
      // for the previous one's.
      kind = kNone;
      for (int p = 0; p < 4; ++p)
        if (launcher_ini_section_is(name, ("player" + std::to_string(p + 1)).c_str()))
          kind = kPlayer, player = p;
      if (launcher_ini_section_is(name, "zapper")) kind = kZapper;
      if (launcher_ini_section_is(name, "camera")) kind = kCamera;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || kind == kNone) continue;
    std::string key = lower(store_trim(line.substr(0, eq), " \t\r\n\f\v"));
    std::string value = store_trim(line.substr(eq + 1), " \t\r\n\f\v");
    if (kind == kPlayer) {
      for (int b = 0; b < 8; ++b)
        if (key == kNesButton[b]) s_keys[player][b] = store_key_from_name(value);
    } else if (kind == kZapper) {
      std::string v = lower(value.substr(0, 15));
      // Any other value turns the switch off, an empty one or "on" included.
      int on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") s_mouse = on;
      if (key == "crosshair") s_crosshair = on;
    } else {
      for (int a = 0; a < 12; ++a)
        if (key == kCameraName[a])
          s_camera[a] = store_key_from_name(value), s_camera_seen[a] = true;
    }
  }
}

// Players count from 0 in memory and from 1 in the file: player 0 is saved under [player1].
bool write_key(const char* path, int player, int button) {
  return launcher_ini_kv_write(path, ("player" + std::to_string(player + 1)).c_str(),
                               kNesButton[button], store_key_name(s_keys[player][button]).c_str());
}

bool write_camera(const char* path, int action) {
  return launcher_ini_kv_write(path, "camera", kCameraName[action],
                               store_key_name(s_camera[action]).c_str());
}

const char* file_of(const char* path) { return (path && path[0]) ? path : "keybinds.ini"; }

// Loads once. Later calls use their path only for writing, so switching to another file needs a
// direct call of rui_nes_binds_init.
void ensure(const char* path) {
  if (!s_init) rui_nes_binds_init(path);
}

}  // namespace

void rui_nes_binds_init(const char* path_in) {
  const char* path = file_of(path_in);
  for (int p = 0; p < 4; ++p) defaults_of(p);
  std::memcpy(s_camera, kCameraDefault, sizeof s_camera);
  std::memset(s_camera_seen, 0, sizeof s_camera_seen);
  s_mouse = s_crosshair = 1;
  // Set before the read, so a file that cannot be read is not tried again by each ensure; the
  // defaults stay in use until the next init.
  s_init = true;
  std::string text;
  LauncherRead r = launcher_read_file(path, text);
  if (r == LauncherRead::missing) {
    launcher_write_file(path, template_text());
    return;
  }
  // Leaves before the camera entries are added, since after a failed read nothing is known about
  // which ones the file has.
  if (r == LauncherRead::failed) return;
  read_text(text);
  // Adds the default of each camera action the file did not name, so that the user finds all
  // twelve there to edit. The next load sees them and writes nothing.
  for (int a = 0; a < 12; ++a)
    if (!s_camera_seen[a]) write_camera(path, a);
}

int32_t rui_nes_binds_get(const char* path, int player, int button) {
  ensure(path);
  return player >= 0 && player < 4 && button >= 0 && button < 8 ? s_keys[player][button] : 0;
}

bool rui_nes_binds_set(const char* path, int player, int button, int32_t scancode) {
  ensure(path);
  if (player < 0 || player > 3 || button < 0 || button > 7) return false;
  // Memory changes first, because write_key takes the value from s_keys. After a failed write the
  // new key still applies in memory.
  s_keys[player][button] = scancode;
  return write_key(file_of(path), player, button);
}

bool rui_nes_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player > 3) return false;
  defaults_of(player);
  bool ok = true;
  // The write stands before "&& ok" so that one failure does not skip the remaining buttons. Each
  // button is a separate read and replace of the file.
  for (int b = 0; b < 8; ++b) ok = write_key(file_of(path), player, b) && ok;
  return ok;
}

void rui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
  ensure(path);
  if (mouse) *mouse = s_mouse;
  if (crosshair) *crosshair = s_crosshair;
}

bool rui_nes_zapper_set(const char* path, int mouse, int crosshair) {
  ensure(path);
  s_mouse = mouse ? 1 : 0;
  s_crosshair = crosshair ? 1 : 0;
  // Both entries are written before the results are combined; joining the calls with && would skip
  // crosshair when mouse fails.
  bool a = launcher_ini_kv_write(file_of(path), "zapper", "mouse", s_mouse ? "true" : "false");
  bool b =
      launcher_ini_kv_write(file_of(path), "zapper", "crosshair", s_crosshair ? "true" : "false");
  return a && b;
}

int32_t rui_nes_camera_bind_get(const char* path, int action) {
  ensure(path);
  return action >= 0 && action < 12 ? s_camera[action] : 0;
}

bool rui_nes_camera_bind_set(const char* path, int action, int32_t scancode) {
  ensure(path);
  if (action < 0 || action > 11) return false;
  s_camera[action] = scancode;
  return write_camera(file_of(path), action);
}

// Restores and writes all twelve actions, going on after a failed write, and returns true only if
// every write succeeded.
bool rui_nes_camera_bind_reset(const char* path) {
  ensure(path);
  std::memcpy(s_camera, kCameraDefault, sizeof s_camera);
  bool ok = true;
  for (int a = 0; a < 12; ++a) ok = write_camera(file_of(path), a) && ok;
  return ok;
}
