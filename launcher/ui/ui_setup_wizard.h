// The first-run setup wizard's entry and the rules it shares with the tests.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Drawn every frame after the footer; does nothing unless the setup host is present and the
// wizard is open or a job runs.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 any other console (by system name).
int setup_platform_kind(const char* system_name);
bool setup_wizard_on_toolchain_page(const LauncherModel* m);
// The wizard's pick callbacks: the toolchain zip (stored, error cleared) and the disc to prepare.
void wizard_toolchain_zip_picked(LauncherModel* m, const char* path);
void wizard_disc_picked(LauncherModel* m, const char* path);
