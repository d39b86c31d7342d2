// Stand-in for the mods' host-facing C++ entry (subsystem 14) until mods are built: with no mod
// installed there is no hidden feature to hide.
namespace ZandrelV4 {
__attribute__((weak)) void mod_runtime_set_hide_hidden_features(bool hide) { (void)hide; }
}  // namespace ZandrelV4
