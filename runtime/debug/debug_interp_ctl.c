/* The interpreter's instruction-freeze and watch settings: the freeze count that the dispatch of
 * dirty RAM keeps, the instruction gate, and the return-address, s3 and freeze-target watches.
 * Only the freeze count has a reader in this program; the other settings are stored and
 * reported, and each says once on stderr that nothing watches it here. */
#include <stdio.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "interp_api.h"

/* The handlers store settings sent by a client and report them back. The freeze address, count and
   frozen flag are globals shared with the interpreter, while the gate, the watches and their
   snapshots are statics of this file. For the s3 and return-address watches, a request without the
   main field changes nothing and acts as a query. Setting a watch marks its snapshot invalid but
   leaves the old fields in place, so a client must look at "valid" before using the rest. Replies
   with registers are sent in three pieces around send_regs. */
static const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                            "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                            "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                            "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

/* Settings that only this server reads back: nothing in this program gates on them. */
static uint32_t s_insn_gate_lo, s_insn_gate_hi, s_insn_freeze_on_target;

/* The watches' snapshots: nothing takes one in this program, so each stays invalid. */
static struct {
    uint32_t value;
    int valid;
    uint32_t pc, insn, before_ra, src_addr, gpr[32];
} s_ra_load;
static struct {
    uint32_t lo, hi, excl;
    int valid;
    uint32_t pc, insn, old_s3, new_s3, target, frame;
} s_s3_smear;
static struct {
    int valid;
    uint32_t pc, insn, tcb, gpr[32];
} s_freeze_snap;

/* The flag belongs to the caller, so each setting prints its own message once per run, however
   many requests arrive. */
static void say_no_effect_once(int* said, const char* what) {
    if (*said) return;
    *said = 1;
    fprintf(stderr,
            "zandrel: debug server: %s is stored, but the interpreter does not watch it in this "
            "build\n",
            what);
}

/* Writes only the 32 members, without braces: the caller must already have opened "regs":{ and
   must close it afterwards. The index is the MIPS register number, so the name table has to keep
   that order, for example 29 for sp and 31 for ra. */
static void send_regs(const uint32_t* gpr) {
    for (int i = 0; i < 32; ++i)
        debug_server_send_fmt("%s\"%s\":\"0x%08X\"", i ? "," : "", k_reg_names[i], gpr[i]);
}

void h_dirty_insn_gate(int id, const char* req) {
    static int said;
    uint32_t v;
    /* Each bound changes on its own, so sending only "hi" keeps the earlier "lo". */
    if (dbg_get_hex(req, "lo", &v)) s_insn_gate_lo = v;
    if (dbg_get_hex(req, "hi", &v)) s_insn_gate_hi = v;
    say_no_effect_once(&said, "the instruction gate");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}",
                          id, s_insn_gate_lo, s_insn_gate_hi);
}

void h_insn_freeze(int id, const char* req) {
    uint32_t addr;
    /* Keeps the low 29 bits, so the cached and uncached views of an address become one physical
       address: 0x80012340 and 0xA0012340 both give 0x00012340. Without "addr" the earlier address
       stays. */
    if (dbg_get_hex(req, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
    /* Unlike the address, the hit number is not kept: a request without "nth" sets it back to 1. */
    g_insn_freeze_nth = (uint32_t)json_get_int(req, "nth", 1);
    /* The count and the frozen flag start again on each request, even one that repeats the same
       address, so hits from an earlier setting do not count towards the new one. */
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id,
                          g_insn_freeze_addr, g_insn_freeze_nth);
}

void h_insn_freeze_status(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
        "\"insn_log_seq\":0}",
        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen);
}

void h_insn_freeze_target(int id, const char* req) {
    static int said;
    uint32_t target;
    if (dbg_get_hex(req, "target", &target)) s_insn_freeze_on_target = target;
    /* This flag is the one h_insn_freeze uses, so the command also clears a freeze reached by
       address. It happens even when "target" is absent; the hit count is left alone. */
    g_insn_log_frozen = 0;
    s_freeze_snap.valid = 0;
    say_no_effect_once(&said, "the instruction-freeze target");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id,
                          s_insn_freeze_on_target);
}

void h_insn_freeze_snapshot(int id, const char* req) {
    (void)req;
    /* "target" is the current setting and not part of the snapshot, so it can be newer than the
       other fields. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%"
        "08X\","
        "\"target\":\"0x%08X\",\"regs\":{",
        id, s_freeze_snap.valid, s_freeze_snap.pc, s_freeze_snap.insn, s_freeze_snap.tcb,
        s_insn_freeze_on_target);
    send_regs(s_freeze_snap.gpr);
    debug_server_send_line("}}");
}

void h_s3_smear_watch(int id, const char* req) {
    static int said;
    uint32_t lo;
    /* Only "lo" starts a change; "hi" or "excl" without it are ignored. */
    if (dbg_get_hex(req, "lo", &lo)) {
        /* An omitted bound becomes 0 instead of keeping its earlier value. With "lo" alone, "hi"
           is 0 and the reply says "armed":false, because armed means lo is below hi. */
        uint32_t hi = 0, excl = 0;
        dbg_get_hex(req, "hi", &hi);
        dbg_get_hex(req, "excl", &excl);
        s_s3_smear.lo = lo;
        s_s3_smear.hi = hi;
        s_s3_smear.excl = excl;
        s_s3_smear.valid = 0;
        say_no_effect_once(&said, "the s3 watch");
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%"
        "08X\","
        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%"
        "08X\","
        "\"call_target\":\"0x%08X\",\"frame\":%u}",
        id, s_s3_smear.lo < s_s3_smear.hi ? "true" : "false", s_s3_smear.lo, s_s3_smear.hi,
        s_s3_smear.excl, s_s3_smear.valid, s_s3_smear.pc, s_s3_smear.insn, s_s3_smear.old_s3,
        s_s3_smear.new_s3, s_s3_smear.target, s_s3_smear.frame);
}

void h_ra_load_watch(int id, const char* req) {
    static int said;
    uint32_t value;
    /* The test is for the presence of the field, so a value of 0 is accepted as a value to watch. */
    if (dbg_get_hex(req, "value", &value)) {
        s_ra_load.value = value;
        s_ra_load.valid = 0;
        say_no_effect_once(&said, "the return-address load watch");
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":"
        "\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
        id, s_ra_load.value, s_ra_load.valid, s_ra_load.pc, s_ra_load.insn, s_ra_load.before_ra,
        s_ra_load.src_addr);
    send_regs(s_ra_load.gpr);
    debug_server_send_line("}}");
}
