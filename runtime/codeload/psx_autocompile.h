/* The background compile job of overlay shards and the code-provider table through which the
 * host frame, autocapture and the debug server ask for a compile. Plain C, usable from C++. */
#ifndef PSX_AUTOCOMPILE_H
#define PSX_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxCodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll_main)(void);
} PsxCodeProvider;

void code_provider_init(const char* backend, int gcc_available);
const PsxCodeProvider* code_provider_active(void);

void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
/* The command as an argument vector (argv[0] is the program run, no shell). */
int autocompile_configure_argv(const char* const* argv, const char* cwd);
/* A configured command text, split into words as the shell would quote them, never expanded. */
int autocompile_configure(const char* command, const char* cwd);
int autocompile_split_words(const char* text, char** out, int max_words, char* storage,
                            size_t storage_size);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_request(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
const char* autocompile_degraded_reason(void);
int autocompile_toolchain_available(void);
void autocompile_get_result(unsigned* ok, unsigned* failed, unsigned* skipped, int* seen,
                            int* exit_code, unsigned* runs, unsigned* fails);
uint64_t autocompile_retry_wait_ms(void);
/* The background compiler's status as one JSON object; its length, 0 when it does not fit. */
int autocompile_status_json(char* buf, size_t size);
void autocompile_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
