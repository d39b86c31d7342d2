/* The runtime's one reader of its outside switches (the PSX_* settings a user or a test sets):
 * every module asks psx_env instead of the C library's getenv, so that what the runtime reads
 * from outside has one source. That source is the process environment unless the host or a test
 * sets another (a test then gives a module its switches without changing the environment that
 * every other test of the process sees). */
#ifndef PSX_ENV_H
#define PSX_ENV_H

#ifdef __cplusplus
extern "C" {
#endif

/* The value of the setting `name`, or NULL when it is not set. */
typedef const char* (*PsxEnvSource)(const char* name, void* user);

const char* psx_env(const char* name);
/* Replaces the source; NULL gives the process environment back. */
void psx_env_set_source(PsxEnvSource source, void* user);

#ifdef __cplusplus
}
#endif

#endif /* PSX_ENV_H */
