// Stand-ins for the parts of the host frame loop (subsystem 11) that this build does not carry:
// the keyboard key map, render passes and the netplay local viewport presentation. Without a
// window, keyboard or hardware renderer they have nothing to bind, plan or present. Weak, so
// the host modules that build them take over.
extern "C" {
// No keyboard front end: nothing is bound.
__attribute__((weak)) int host_keymap_load(const char* path) {
  (void)path;
  return 0;
}
// No render pass ever runs, so there is no session state to reset.
__attribute__((weak)) void render_pass_reset_session(void) {}
}

// No window presents a split viewport, so the aspect switch has nothing to change.
__attribute__((weak)) void apply_netplay_local_viewport_aspect(bool on) { (void)on; }
