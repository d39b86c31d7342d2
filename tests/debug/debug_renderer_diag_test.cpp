// The renderer-diagnostics commands over a fake renderer table: the event lists page by sequence
// number and skip what the rings lost, names of unknown kinds, the frame_perf reply with its
// derived figures (the shipped renderer keeps no samples, so only a fake reaches it), the
// read-backs' argument clamps, sample forms and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "debug_command_reply.h"
#include "debug_internal.h"
#include "debug_renderer_ops.h"
#include "debug_reply.h"

namespace {

// Holds the data the fake table hands out and the arguments it receives. A test fills `g`, sends a
// request through `run`, and the command calls back into the functions below, which read `g` or
// record into it. Sequence numbers are plain indexes into the vectors. SetUp replaces the whole
// struct, while the `s_` variables further down lie outside it and keep their values from one test
// to the next.
struct Fake {
    std::vector<DebugCohEvent> coh;
    uint64_t coh_lost = 0;  // events before this sequence number are no longer held
    std::vector<DebugGlPresent> gl;
    std::vector<DebugPresentRecord> host;
    // Indexed by group + 1, because groups start at -1: row 0 is printed as "all", row 1 as "a4_3"
    // and row 2 as "wide_16_9".
    double perf[3][DBG_PERF_FIELDS] = {};
    // Returned by `perf`; at 0 the frame_perf command answers with an error instead of figures.
    int samples = 0;
    int peek_args[4] = {};
    int peek_ok = 1;
    // 0 makes gl_vram_diff refuse; otherwise the value is one more than the number of samples to
    // print, so 1 gives an empty list and 3 gives two samples.
    int diff_result = 1;
} g;

uint64_t coh_total() { return g.coh.size(); }
// Returns 0 and leaves `*o` untouched for a number that was lost or not yet reached. With three
// events and coh_lost at 2, just sequence 2 can be read, while coh_total still reports 3.
int coh_get(uint64_t s, DebugCohEvent* o) {
    if (s < g.coh_lost || s >= g.coh.size()) return 0;
    *o = g.coh[s];
    return 1;
}
uint64_t gl_total() { return g.gl.size(); }
int gl_get(uint64_t s, DebugGlPresent* o) {
    if (s >= g.gl.size()) return 0;
    *o = g.gl[s];
    return 1;
}
uint32_t ticks() { return 4242; }
uint64_t host_total() { return g.host.size(); }
int host_get(uint64_t s, DebugPresentRecord* o) {
    if (s >= g.host.size()) return 0;
    *o = g.host[s];
    return 1;
}
// `group` must be -1, 0 or 1, or the row index leaves the table.
int perf(int group, double out[DBG_PERF_FIELDS]) {
    // The size comes from a row of the table because `out` is a pointer here, whatever its
    // declared bound, and sizeof would give the pointer's size.
    std::memcpy(out, g.perf[group + 1], sizeof g.perf[0]);
    return g.samples;
}
double split() { return 0.25; }
void batch(uint64_t out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = 10 + i;
}
unsigned s_ablate;
// Modes above 3 fall back to 0, which is why a request for mode 4 is answered with mode 0.
void set_ablate(unsigned m) { s_ablate = m <= 3 ? m : 0; }
unsigned get_ablate() { return s_ablate; }
void interp(uint32_t* e, uint32_t* s, uint32_t* h, double* hz, double* t, uint64_t* sw) {
    *e = 1, *s = 0, *h = 3, *hz = 120.0, *t = 59.94, *sw = 77;
}
// The first value selects the source name, 1 being printed as "flip"; the others come out as
// flip_period, captures and duplicates.
void interp_src(uint32_t* s, uint32_t* p, uint64_t* c, uint64_t* d) {
    *s = 1, *p = 2, *c = 5, *d = 6;
}
int s_wide, s_twin;
void set_wide(int on) { s_wide = on; }
int get_wide() { return s_wide; }
void set_twin(int on) { s_twin = on; }
int get_twin() { return s_twin; }
// `out` must have room for w * h pixels. Each pixel carries its own index, so the order shows in
// the reply: a 2 by 1 read gives "a000a001". The pixels are filled in even when peek_ok is 0, and
// the command must then answer with the error alone.
int peek(int x, int y, int w, int h, uint16_t* out) {
    g.peek_args[0] = x, g.peek_args[1] = y, g.peek_args[2] = w, g.peek_args[3] = h;
    for (int i = 0; i < w * h; ++i) out[i] = static_cast<uint16_t>(0xA000 + i);
    return g.peek_ok;
}
// Fills just the first two of the eight sample slots, so diff_result should stay at 3 or below; a
// higher value would announce samples that were never written.
int diff(uint32_t* count, int32_t box[4], int32_t xy[16], uint32_t val[8]) {
    *count = 1955;
    const int32_t b[4] = {5, 6, 700, 400};
    std::memcpy(box, b, sizeof b);
    xy[0] = 5, xy[1] = 6, xy[2] = 700, xy[3] = 400;
    // Each word packs two 16-bit pixels: 0x12345678 is printed as "0x5678" for the GPU side and
    // "0x1234" for the CPU side.
    val[0] = 0x12345678u, val[1] = 0x7FFF0001u;
    return g.diff_result;
}
// Any output may be null and is then skipped, so a caller can ask for the dirty flag alone.
void diag(uint32_t* dirty, uint32_t up[5], uint32_t pack[5]) {
    if (dirty) *dirty = 1;
    const uint32_t u[5] = {2, 1, 2, 30, 40}, p[5] = {1, 0, 0, 319, 239};
    if (up) std::memcpy(up, u, sizeof u);
    if (pack) std::memcpy(pack, p, sizeof p);
}

// Render passes: every counter distinct, so a key that prints the wrong field shows.
void pass_stats(DebugRenderPassStats* o) {
    uint64_t* c = &o->plans;
    for (int i = 0; i < 12; ++i) c[i] = 100 + static_cast<uint64_t>(i);
    // In index order these are the spu, cd, timer, dma, gpu and other keys of the reply, 200 to
    // 205.
    for (int i = 0; i < 6; ++i) o->dropped[i] = 200 + static_cast<uint64_t>(i);
    o->last_pass_ms = 1.5, o->avg_pass_ms = 2.25, o->avg_begin_ms = 0.125, o->avg_guest_ms = 1.0;
    o->avg_end_ms = 0.5, o->avg_restore_ms = 0.25;
    o->guest_cycles_last = 4000;
    o->disabled = 1;
    o->promotions = 1, o->presents = 2, o->blends = 3, o->expired = 4, o->late = 5,
    o->unmatched = 6;
    o->early = 7, o->cost_us = 8, o->cost_rewarms = 9, o->frame_images = 10, o->journaled = 11;
    o->image_textures = 12, o->image_bytes = 13, o->status = 3, o->backups_reused = 14;
}
std::string s_dump_folder;
// The starting values are ones no request in these tests sends, so a hook that was never called
// can be told from one called with 0 or 1.
int s_dump_count = -9, s_refuse = -1;
// The path is copied into a string, so it can still be compared after the request is finished.
void pass_dump(const char* folder, int count) { s_dump_folder = folder, s_dump_count = count; }
void pass_refuse(int on) { s_refuse = on; }
// Follows the last refusal set, so the status in a reply shows whether it was read after the
// switch was changed.
uint32_t pass_status() { return s_refuse ? 2u : 0u; }

// Filled by position, so the order must match the members of DebugRendererOps. Neighbours with the
// same signature, such as set_wide and set_twin, could change places without a compile error.
const DebugRendererOps k_fake = {coh_total,  coh_get,    gl_total,  gl_get,      ticks,
                                 host_total, host_get,   perf,      split,       batch,
                                 set_ablate, get_ablate, interp,    interp_src,  set_wide,
                                 get_wide,   set_twin,   get_twin,  peek,        diff,
                                 diag,       pass_stats, pass_dump, pass_refuse, pass_status};

class RendererDiag : public ::testing::Test {
  protected:
    // The reply buffer must exist before the first command runs, and a failed allocation ends the
    // test here. The table is registered last, once `g` is fresh.
    void SetUp() override {
        ASSERT_TRUE(dbg_reply_alloc());
        g = Fake{};
        debug_hooks_register_renderer(&k_fake);
    }
    // Unregisters the table so that later tests in the same process don't reach this fake.
    void TearDown() override { debug_hooks_register_renderer(nullptr); }
    static std::string run(const std::string& req) { return debug_test::command_reply(req); }
};

TEST_F(RendererDiag, EventListsPageBySequenceAndSkipWhatTheRingsLost) {
    // Each entry starts with the frame and the kind; the reply puts the sequence number in front.
    // Kind 5 is printed as "draw" and 10 as "peek", while 12 has no name and becomes "?".
    g.coh = {{10, 5, 1, 2, 3, 4}, {11, 12, 0, 0, 1023, 511}, {12, 10, 3, 2, 6, 3}};
    // The reply reorders these fields: the kind name comes before the time, and both rectangles
    // before the three numbers. The -1 is printed as an unsigned 16-bit value, 65535.
    g.gl = {{7, 100, 4, {1, 2, 3}, -1, {0, 0, 320, 240, 0, 0, 640, 480}, {9, 8, 7, 1}},
            {8, 116, 9, {0, 0, 0}, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0}}};
    // The sixth number picks the name, 1 for "native43" and 2 for "wide". The fifth, 48 in the
    // second record, moves to third from the end in the reply.
    g.host = {{1, 320, 240, 320, 0, 1, 0, 2, 1, -3, 40, 7},
              {2, 368, 240, 368, 48, 2, 0, 1, 0, 5, 99, 0}};
    struct Case {
        const char* req;
        std::string reply;
    } cases[] = {
        {R"({"cmd":"gl_coh_ring","id":1,"n":5})",
         R"({"id":1,"ok":true,"total":3,"events":[[0,10,"draw",1,2,3,4],[1,11,"?",0,0,1023,511],[2,12,"peek",3,2,6,3]]})"},
        {R"({"cmd":"gl_coh_ring","id":1,"n":2})",
         R"({"id":1,"ok":true,"total":3,"events":[[1,11,"?",0,0,1023,511],[2,12,"peek",3,2,6,3]]})"},
        {R"({"cmd":"gl_coh_ring","id":1,"frame_min":13})",
         R"({"id":1,"ok":true,"total":3,"events":[]})"},
        {R"({"cmd":"gl_coh_ring","id":1,"frame_min":11})",
         R"({"id":1,"ok":true,"total":3,"events":[[1,11,"?",0,0,1023,511],[2,12,"peek",3,2,6,3]]})"},
        {R"({"cmd":"gl_present_ring","id":1,"n":0})",
         R"({"id":1,"ok":true,"total":2,"now_ms":4242,"events":[[1,8,"?",116,[1,2,3,4],[5,6,7,8],[0,0,0],0,[0,0,0,0]]]})"},
        {R"({"cmd":"gl_present_ring","id":1})",
         R"({"id":1,"ok":true,"total":2,"now_ms":4242,"events":[[0,7,"interp",100,[0,0,320,240],[0,0,640,480],[1,2,3],65535,[9,8,7,1]],)"
         R"([1,8,"?",116,[1,2,3,4],[5,6,7,8],[0,0,0],0,[0,0,0,0]]]})"},
        {R"({"cmd":"present_ring","id":1,"n":0})",
         R"({"id":1,"ok":true,"total":2,"events":[[1,2,"wide",368,368,240,1,0,0,5,48,99,0]]})"},
        {R"({"cmd":"present_ring","id":1,"n":9})",
         R"({"id":1,"ok":true,"total":2,"events":[[0,1,"native43",320,320,240,2,1,0,-3,0,40,7],[1,2,"wide",368,368,240,1,0,0,5,48,99,0]]})"},
    };
    // `n` counts back from the newest event: 2 of 3 leaves sequences 1 and 2, 0 still yields one
    // event, and 9 yields all there are. frame_min keeps events of that frame or later, so 11
    // drops frame 10 and 13 drops everything.
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    // Events already overwritten are skipped; the total still counts them.
    g.coh_lost = 2;
    EXPECT_EQ(run(R"({"cmd":"gl_coh_ring","id":1})"),
              R"({"id":1,"ok":true,"total":3,"events":[[2,12,"peek",3,2,6,3]]})");
}

TEST_F(RendererDiag, FramePerfPrintsTheGroupsAndTheirDerivedFigures) {
    EXPECT_EQ(
        run(R"({"cmd":"frame_perf","id":1})"),
        R"j({"id":1,"ok":false,"error":"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"})j");
    g.samples = 30;
    // Each cell encodes its row and field, so a figure in the reply can be traced to its source:
    // 305 is field 5 of the wide row.
    for (int group = 0; group < 3; ++group)
        for (int i = 0; i < DBG_PERF_FIELDS; ++i) g.perf[group][i] = (group + 1) * 100 + i;
    // The wide group: a mirror costlier than the scene gives no canonical time.
    g.perf[2][10] = 900, g.perf[2][12] = 4;
    // The 4:3 group: no primitives, no per-primitive cost.
    g.perf[1][9] = 0;
    set_ablate(2);
    // The derived wide figures are 305 ms * 1000 / 309 primitives = 987.055 us, and 900 ms * 1000
    // / 4 passes = 225000 us. The canonical time would be 305 - 900, so it is held at 0. With no
    // primitives the 4:3 cost is printed as 0 rather than divided.
    EXPECT_EQ(
        run(R"({"cmd":"frame_perf","id":1})"),
        R"({"id":1,"ok":true,"samples":30,"wide_frames":300,"frames_4_3":200,"tex_frac":0.250,"ws_ablate":2,)"
        R"("batch_diag":[10,11,12,13,14,15,16,17],)"
        R"("all":{"total_ms_avg":101.000,"total_ms_max":102.000,"emu_cpu_ms_avg":103.000,"present_wall_ms_avg":104.000,)"
        R"("scene_gpu_ms_avg":105.000,"scene_gpu_ms_max":106.000,"present_gpu_ms_avg":107.000,"present_gpu_ms_max":108.000,)"
        R"("prims_avg":109},)"
        R"("wide_16_9":{"n":300,"total_ms_avg":301.000,"emu_cpu_ms_avg":303.000,"scene_gpu_ms_avg":305.000,)"
        R"("scene_gpu_ms_max":306.000,"present_gpu_ms_avg":307.000,"prims_avg":309,"per_prim_us":987.055,)"
        R"("mirror_gpu_ms_avg":900.000,"mirror_gpu_ms_max":311.000,"canon_gpu_ms_avg":0.000,"mirror_passes_avg":4.0,)"
        R"("mirror_pass_us":225000.000,"cpu_flush_ms_avg":313.000,"cpu_wide_ms_avg":314.000,"batches_avg":315.0,)"
        R"("wide_sets_avg":316.0,"fbo_creates_avg":317.00},)"
        R"("a4_3":{"n":200,"total_ms_avg":201.000,"emu_cpu_ms_avg":203.000,"scene_gpu_ms_avg":205.000,)"
        R"("scene_gpu_ms_max":206.000,"present_gpu_ms_avg":207.000,"prims_avg":0,"per_prim_us":0.000,)"
        R"("cpu_flush_ms_avg":213.000,"batches_avg":215.0}})");
}

TEST_F(RendererDiag, SwitchesInterpolationAndReadBacks) {
    // The order of the cases matters, since the switches keep their state: the second one sends no
    // mode and reads back the 3 set by the first. An empty expected reply means the command wrote
    // nothing.
    struct Case {
        const char* req;
        std::string reply;
    } cases[] = {
        {R"({"cmd":"gl_ws_ablate","id":1,"mode":3})", R"({"id":1,"ok":true,"mode":3})"},
        {R"({"cmd":"gl_ws_ablate","id":1})", R"({"id":1,"ok":true,"mode":3})"},
        {R"({"cmd":"gl_ws_ablate","id":1,"mode":4})", R"({"id":1,"ok":true,"mode":0})"},
        {R"({"cmd":"gl_wide_fast","id":1,"on":true})", R"({"id":1,"ok":true,"on":1})"},
        {R"({"cmd":"gl_wide_fast","id":1,"on":-1})", R"({"id":1,"ok":true,"on":1})"},
        {R"({"cmd":"gl_texwin_batch","id":1,"on":1})", R"({"id":1,"ok":true,"on":1})"},
        {R"({"cmd":"gl_texwin_batch","id":1,"on":0})", R"({"id":1,"ok":true,"on":0})"},
        {R"({"cmd":"gl_interp","id":1})",
         R"({"id":1,"ok":true,"enabled":1,"suspended":0,"history":3,"host_hz":120.000,"target_hz":59.940,"swaps":77,)"
         R"("source":"flip","flip_period":2,"captures":5,"duplicates":6})"},
        {R"({"cmd":"gl_fbo_peek","id":1,"x":7,"y":9,"w":2,"h":0})",
         R"({"id":1,"ok":true,"x":7,"y":9,"w":2,"h":1,"gpu_dirty":1,"pending":[2,1,2,30,40],"pack":[1,0,0,319,239],)"
         R"("hex":"a000a001"})"},
        {R"({"cmd":"gl_vram_diff","id":1})",
         R"({"id":1,"ok":true,"mismatches":1955,"bbox":[5,6,700,400],"gpu_dirty":1,)"
         R"("samples_xy_fbo_cpu":[]})"},
        {R"({"cmd":"synth_recurse","id":1})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    // Sides clamp to 1..128 before the renderer is asked.
    run(R"({"cmd":"gl_fbo_peek","id":1,"w":500,"h":-4})");
    // The missing x and y arrive as 0, the width 500 as 128 and the height -4 as 1.
    EXPECT_EQ(std::vector<int>(g.peek_args, g.peek_args + 4), (std::vector<int>{0, 0, 128, 1}));
    // Two samples: GPU pixel (low half) first, then the CPU pixel.
    g.diff_result = 3;
    EXPECT_EQ(run(R"({"cmd":"gl_vram_diff","id":1})"),
              R"({"id":1,"ok":true,"mismatches":1955,"bbox":[5,6,700,400],"gpu_dirty":1,)"
              R"("samples_xy_fbo_cpu":[[5,6,"0x5678","0x1234"],[700,400,"0x0001","0x7FFF"]]})");
    // The fake still fills in the count and box, so this also checks that a refusal prints none of
    // them.
    g.diff_result = 0;
    EXPECT_EQ(run(R"({"cmd":"gl_vram_diff","id":1})"),
              R"({"id":1,"ok":false,"error":"GL pipeline inactive"})");
    g.peek_ok = 0;
    EXPECT_EQ(run(R"({"cmd":"gl_fbo_peek","id":1})"),
              R"({"id":1,"ok":false,"error":"GL pipeline inactive or rect out of range"})");
}

TEST_F(RendererDiag, RenderPassCommandsReportStatsArmDumpsAndSetTheRefusal) {
    // Some keys differ from the fields behind them: `presents` is printed as pass_presents,
    // `blends` as blended_presents, `unmatched` as unmatched_flips, and `late` and `early` gain a
    // _presents ending.
    EXPECT_EQ(
        run(R"({"cmd":"render_pass_stats","id":3})"),
        R"({"id":3,"ok":true,"plans":100,"planned":101,"wanted":102,"refused":103,"passes":104,"aborted":105,)"
        R"("discarded":106,"watchdog":107,"vram_leaks":108,"nesting_repairs":109,"verify_checks":110,)"
        R"("verify_mismatch":111,"dropped":{"spu":200,"cd":201,"timer":202,"dma":203,"gpu":204,"other":205},)"
        R"("last_pass_ms":1.500,"avg_pass_ms":2.250,"avg_begin_ms":0.125,"avg_guest_ms":1.000,)"
        R"("avg_end_ms":0.500,"avg_restore_ms":0.250,"guest_cycles_last":4000,"disabled":1,"promotions":1,)"
        R"("pass_presents":2,"blended_presents":3,"expired":4,"late_presents":5,"unmatched_flips":6,)"
        R"("early_presents":7,"cost_us":8,"cost_rewarms":9,"frame_images":10,"journaled":11,)"
        R"("image_textures":12,"image_bytes":13,"status":3,"backups_reused":14})");
    EXPECT_EQ(run(R"({"cmd":"render_pass_dump","id":4,"count":2})"),
              R"({"id":4,"ok":false,"error":"missing path"})");
    // Still the starting value, so this check has to come before the first accepted dump.
    EXPECT_EQ(s_dump_count, -9) << "nothing armed without a path";
    // Without a count, one dump is armed.
    EXPECT_EQ(run(R"({"cmd":"render_pass_dump","id":5,"path":"/tmp/d"})"),
              R"({"id":5,"ok":true,"count":1})");
    EXPECT_EQ(s_dump_folder, "/tmp/d");
    EXPECT_EQ(s_dump_count, 1);
    EXPECT_EQ(run(R"({"cmd":"render_pass_dump","id":6,"path":"/tmp/d","count":0})"),
              R"({"id":6,"ok":true,"count":0})");
    EXPECT_EQ(s_dump_count, 0) << "count 0 is passed on: it disarms";
    // Without "on", the refusal is switched on; status 2 shows it was read after the change.
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse","id":7})"),
              R"({"id":7,"ok":true,"on":1,"status":2})");
    EXPECT_EQ(run(R"({"cmd":"render_pass_refuse","id":8,"on":0})"),
              R"({"id":8,"ok":true,"on":0,"status":0})");
    EXPECT_EQ(s_refuse, 0);
}

TEST_F(RendererDiag, WithoutARegisteredRendererEveryCommandSaysSo) {
    // Undoes the registration made by SetUp; TearDown then passes null a second time.
    debug_hooks_register_renderer(nullptr);
    for (const char* cmd :
         {"gl_coh_ring", "gl_present_ring", "present_ring", "frame_perf", "gl_ws_ablate",
          "gl_interp", "gl_wide_fast", "gl_texwin_batch", "gl_fbo_peek", "gl_vram_diff",
          "render_pass_stats", "render_pass_refuse"})
        EXPECT_EQ(run(std::string(R"({"cmd":")") + cmd + R"(","id":1})"),
                  R"({"id":1,"ok":false,"error":"this program has no renderer diagnostics"})")
            << cmd;
}

}  // namespace
