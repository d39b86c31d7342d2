// Controller extras drawn by the launcher's screens: the pak kind combo and Transfer Pak body, the
// registry panels "tpak" and "solar", and the controller view's pak, mouse, motion, 3D-camera and
// Zapper sections (the view calls them in its own order for the edited player).
#pragma once

#include "launcher_model.h"
#include "ui/launcher_theme.h"

void pak_kind_picker(LauncherModel* m, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int port);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* t);

void draw_cfg_pak(LauncherModel* m, const LauncherTheme& t, int player);
void draw_cfg_mouse(LauncherModel* m, const LauncherTheme& t, int player);
void draw_cfg_motion(LauncherModel* m, const LauncherTheme& t, int player);
void draw_cfg_zapper(LauncherModel* m, const LauncherTheme& t);
// The 3D-camera key bindings, for player 0 while an enabled mod feature drives a 3D camera.
void draw_cfg_camera(LauncherModel* m, const LauncherTheme& t, int player);
// Whether the mods provider offers an enabled feature with the 3D-camera flag.
bool camera_feature_enabled(const LauncherModel* m);

// Player 1's gyro as the motion meter shows it: the pad found, its reading (rad/s) and the
// output (reading x -128 x sensitivity, within -1536 .. 1536).
struct MotionReading {
  bool found, has_gyro;
  float sensor, output;
  const char* name;
};
MotionReading motion_reading(const LauncherModel* m);
