/* Plain C registration of trusted plug-ins compiled into the game program, for plug-ins written
 * against the guest-facing interface. Called from static constructors before main. */
#ifndef PSX_MOD_PLUGINS_H
#define PSX_MOD_PLUGINS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when registered; 0 for a null or invalid identifier, a null callback, or an identifier that
 * already has a callback of that kind. */
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));

#ifdef __cplusplus
}
#endif

#endif /* PSX_MOD_PLUGINS_H */
