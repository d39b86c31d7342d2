/* Stand-in for the parts of the host frame loop that are not built: render passes (no pass runs,
 * so there is no store target and no session state) and the netplay barrier (no session: admitted
 * at once). */
#include <stdint.h>

struct RenderPassStoreTarget;
int render_pass_store_to(struct RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         int size) {
    (void)target; (void)address; (void)value; (void)size;
    return -1;
}

void render_pass_reset_session(void) {}

int netplay_barrier_admit(int tick) {
    (void)tick;
    return 0;
}
