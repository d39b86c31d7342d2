// The game program's rows in the machine's life cycle: the frame loop's per-run statics and the
// netplay session's cold state start over at every reset of the machine, after the machine's own
// modules. The boot registers them; the machine's reset runs them.
#include "host_machine_rows.h"

#include "host_frame.h"
#include "psx_machine.h"
#include "psx_netplay.h"

namespace {

const PsxMachineModule k_host_rows[] = {
    {"host-frame", host_frame_reset_per_run, nullptr, nullptr},
    {"netplay-session", psx_netplay_cold_reset, nullptr, nullptr},
};

}  // namespace

bool host_register_machine_rows() {
  for (const PsxMachineModule& row : k_host_rows)
    if (!psx_machine_register_module(&row)) return false;
  return true;
}
