/* The session configuration record (defaults and environment overrides) and the pad-sample
 * normalisation every staged local sample goes through. No value is clamped here: start-up
 * clamps what it uses. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "psx_netplay.h"
#include "sio_port.h"
#include "psx_env.h"

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    memcpy(cfg->bind, PSX_NETPLAY_DEFAULT_BIND, sizeof PSX_NETPLAY_DEFAULT_BIND);
}

/* An environment value that is set and not empty, else null. */
static const char* env_value(const char* name) {
    const char* v = psx_env(name);
    return (v && v[0]) ? v : NULL;
}

/* Decimal numbers. Text without digits changes nothing (rather than reading as 0), and values
 * beyond 32 bits saturate instead of wrapping into a different seat or delay. */
static void env_signed(const char* name, int32_t* field) {
    const char* v = env_value(name);
    if (!v) return;
    char* end = NULL;
    long long n = strtoll(v, &end, 10);
    if (end == v) return;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    *field = (int32_t)n;
}

static void env_unsigned(const char* name, uint32_t* field) {
    const char* v = env_value(name);
    if (!v) return;
    const char* p = v;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '-') return; /* no negative identifiers */
    char* end = NULL;
    unsigned long long n = strtoull(p, &end, 10);
    if (end == p) return;
    *field = n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

static void env_text(const char* name, char* field) {
    const char* v = env_value(name);
    if (!v) return;
    size_t n = strlen(v);
    if (n > PSX_NETPLAY_ADDR_SIZE - 1) n = PSX_NETPLAY_ADDR_SIZE - 1;
    memcpy(field, v, n);
    field[n] = '\0';
}

/* Switches that only ever turn a field on ("0..." leaves it alone). */
static void env_set_on(const char* name, int32_t* field) {
    const char* v = env_value(name);
    if (v && v[0] != '0') *field = 1;
}

/* Switches that set a field either way. */
static void env_flag(const char* name, int32_t* field) {
    const char* v = env_value(name);
    if (v) *field = v[0] != '0';
}

typedef struct NamedValue {
    const char* text;
    int32_t value;
} NamedValue;

static const NamedValue kTransports[] = {
    {"ice", PSX_NET_TRANSPORT_ICE},
    {"ICE", PSX_NET_TRANSPORT_ICE},
    {"lan", PSX_NET_TRANSPORT_LAN},
    {"LAN", PSX_NET_TRANSPORT_LAN},
};
static const NamedValue kModes[] = {
    {"rollback", PSX_NET_MODE_ROLLBACK},
    {"rb", PSX_NET_MODE_ROLLBACK},
    {"delay", PSX_NET_MODE_DELAY},
    {"delay-sync", PSX_NET_MODE_DELAY},
};

/* Exact names only; any other text changes nothing. */
static void env_named(const char* name, const NamedValue* table, size_t rows, int32_t* field) {
    const char* v = env_value(name);
    if (!v) return;
    for (size_t i = 0; i < rows; ++i) {
        if (strcmp(v, table[i].text) == 0) {
            *field = table[i].value;
            return;
        }
    }
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    env_set_on("PSX_NETPLAY", &cfg->enabled);
    env_signed("PSX_NET_SLOT", &cfg->slot);
    env_signed("PSX_NET_SLOTS", &cfg->slots);
    env_signed("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    env_signed("PSX_NET_DELAY", &cfg->delay);
    env_signed("PSX_NET_PREDICTION", &cfg->prediction);
    env_unsigned("PSX_NET_SESSION_ID", &cfg->session_id);
    env_text("PSX_NET_BIND", cfg->bind);
    env_text("PSX_NET_PEER", cfg->peer);
    env_named("PSX_NET_TRANSPORT", kTransports, sizeof kTransports / sizeof kTransports[0],
              &cfg->transport);
    env_set_on("PSX_NET_FORCE_TURN", &cfg->force_turn);
    env_named("PSX_NET_MODE", kModes, sizeof kModes / sizeof kModes[0], &cfg->mode);
    env_flag("PSX_NET_GUEST_MEMCARD", &cfg->guest_memcard);
    env_flag("PSX_NET_HOST_SPECTATES", &cfg->host_spectates);
}

/* Sticks resting near the centre jitter between pads and hosts; both sides must see the same
 * byte, so the dead band collapses onto 128, and digital pads carry no stick state at all. */
static uint8_t recentre(uint8_t v) { return (v >= 105 && v <= 151) ? 128 : v; }

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    pad->lx = recentre(pad->lx);
    pad->ly = recentre(pad->ly);
    pad->rx = recentre(pad->rx);
    pad->ry = recentre(pad->ry);
    if (pad->analog == 0) pad->lx = pad->ly = pad->rx = pad->ry = 128;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(2); }
