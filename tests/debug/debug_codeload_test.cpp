// The overlay-loader, autocompile, call/return-watch, interpreter-log and CD-ROM interrupt
// overwrite commands over the real code-loading state: the replies' exact formats, the switches
// they set in the loader, and the watch's arming rules.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "cdrom.h"
#include "debug_command_reply.h"
#include "debug_internal.h"
#include "debug_reply.h"
#include "interp_api.h"
#include "psx_overlay.h"

namespace {

class CodeloadCommands : public ::testing::Test {
  protected:
    // The reply buffer must exist before a command can answer, so a failed allocation is fatal
    // here and the test body is skipped. The loader's state is global, which is why it is reset
    // before and after each test.
    void SetUp() override {
        ASSERT_TRUE(dbg_reply_alloc());
        overlay_loader_reset_for_tests();
    }
    void TearDown() override { overlay_loader_reset_for_tests(); }
    static std::string run(const std::string& req) { return debug_test::command_reply(req); }
};

// The reply is compared in full, so member order, spacing and number format are all part of what a
// row checks.
struct Case {
    const char* req;
    std::string reply;
};

TEST_F(CodeloadCommands, InterruptSuppressionSetsTheLoaderAndReportsItsCount) {
    // The rows run in order against one loader, so each reply reflects the requests before it. A
    // rate of 0 or -5 is raised to 1, while 7 is kept, and setting a rate turns suppression back
    // on after row 2 turned it off.
    const Case cases[] = {
        {R"({"cmd":"overlay_irq_suppress_on","id":1})", R"({"id":1,"ok":true,"irq_suppress":1})"},
        {R"({"cmd":"overlay_irq_suppress_off","id":2})",
         R"({"id":2,"ok":true,"irq_suppress":0,"was_suppressed":0})"},
        {R"({"cmd":"overlay_irq_ratelimit","id":3,"n":0})",
         R"({"id":3,"ok":true,"irq_suppress":1,"ratelimit":1})"},
        {R"({"cmd":"overlay_irq_ratelimit","id":4,"n":-5})",
         R"({"id":4,"ok":true,"irq_suppress":1,"ratelimit":1})"},
        {R"({"cmd":"overlay_irq_ratelimit","id":5,"n":7})",
         R"({"id":5,"ok":true,"irq_suppress":1,"ratelimit":7})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    int suppress = 0, rate = 0;
    // Asking the loader itself shows that the command stored the values: a reply that merely
    // echoed the 7 would pass the table but fail here.
    overlay_loader_get_irq_suppress(&suppress, &rate, nullptr);
    EXPECT_EQ(suppress, 1);
    EXPECT_EQ(rate, 7);
    // Switching suppression on replaces the rate of 7 left by the last row with 0.
    run(R"({"cmd":"overlay_irq_suppress_on"})");
    overlay_loader_get_irq_suppress(&suppress, &rate, nullptr);
    EXPECT_EQ(rate, 0);  // on: every check skipped
}

TEST_F(CodeloadCommands, NativeBlockListAddsClearsAndRefusesWhenFull) {
    // Addresses are reduced to their physical form, so 0x80012344 and A0012344 both become
    // 0x00012344 and the second adds no duplicate. The 0x prefix is optional. In row 5 the clear
    // takes effect before the add, which leaves the new address as the single entry.
    const Case cases[] = {
        {R"({"cmd":"overlay_native_block","id":1})",
         R"({"id":1,"ok":true,"count":0,"hits":0,"blocked":[]})"},
        {R"({"cmd":"overlay_native_block","id":2,"addr":"0x80012344"})",
         R"({"id":2,"ok":true,"count":1,"hits":0,"blocked":["0x00012344"]})"},
        {R"({"cmd":"overlay_native_block","id":3,"addr":"A0012344"})",
         R"({"id":3,"ok":true,"count":1,"hits":0,"blocked":["0x00012344"]})"},
        {R"({"cmd":"overlay_native_block","id":4,"addr":"0x80020000"})",
         R"({"id":4,"ok":true,"count":2,"hits":0,"blocked":["0x00012344","0x00020000"]})"},
        {R"({"cmd":"overlay_native_block","id":5,"clear":1,"addr":"0x80030000"})",
         R"({"id":5,"ok":true,"count":1,"hits":0,"blocked":["0x00030000"]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    // Row 5 left one entry, and i runs from 1 to 63, adding 0x00100004 to 0x001000FC. That makes
    // exactly 64, so the next new address is the first one refused.
    for (uint32_t i = 1; i < 64; ++i) overlay_loader_native_block_add(0x00100000u + 4 * i);
    // The expected text contains a closing parenthesis followed by a quote, which would end a
    // plain raw string early, hence the j delimiter.
    EXPECT_EQ(run(R"({"cmd":"overlay_native_block","id":6,"addr":"0x80200000"})"),
              R"j({"id":6,"ok":false,"error":"native-block list full (64 entries)"})j");
    // A request without an address just lists, so it can confirm that the refused add left the
    // count at 64.
    EXPECT_NE(run(R"({"cmd":"overlay_native_block","id":7})").find(R"("count":64,)"),
              std::string::npos);
}

TEST_F(CodeloadCommands, EmptyLoaderDumpsAndProbe) {
    // The last two rows form a pair. Without an address the probe is read as it stands, all zeros.
    // With one, it is set to the physical address 0x00123456 and the result fields turn to -1 or
    // -2 while the count is still 0, so a result of 0 can be told from no result yet.
    const Case cases[] = {
        {R"({"cmd":"overlay_candidates","id":1})", R"({"id":1,"ok":true,"candidates":[]})"},
        {R"({"cmd":"overlay_candidates","id":2,"pc":"0x80100000"})",
         R"({"id":2,"ok":true,"candidates":[]})"},
        {R"({"cmd":"overlay_native_ring","id":3})",
         R"({"id":3,"ok":true,"ring":{"native_exec":1,"calls_total":0,"would_run":0,"in_progress":"0x00000000","recent":[]}})"},
        {R"({"cmd":"overlay_shadow_dump","id":4})",
         R"({"id":4,"ok":true,"shadow":{"diff_mode":0,"shadow_calls":0,"divergences":0,"skipped_device":0,)"
         R"("interior_gated":0,"in_shadow":0,"native_exec":1,"escapes":0,"escapes_native":0,"records":[]}})"},
        {R"({"cmd":"overlay_shadow_detail","id":5})",
         R"({"id":5,"ok":true,"detail":{"captured":0,"addr":"0x00000000","regs":[],)"
         R"("hi":{"native":"0x00000000","interp":"0x00000000"},"lo":{"native":"0x00000000","interp":"0x00000000"}}})"},
        {R"({"cmd":"overlay_cps_probe","id":6})",
         R"({"id":6,"ok":true,"probe_pc":"0x00000000","count":0,"chosen_addr":"0x00000000","ci":0,)"
         R"("chosen_nranges":0,"cands_in_range":0,"crc_matched":0,"outcome":0})"},
        {R"({"cmd":"overlay_cps_probe","id":7,"addr":"0x80123456"})",
         R"({"id":7,"ok":true,"probe_pc":"0x00123456","count":0,"chosen_addr":"0x00000000","ci":-2,)"
         R"("chosen_nranges":-1,"cands_in_range":0,"crc_matched":-1,"outcome":-1})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    // With lazy set, candidates is an object that starts with the recovered region instead of a
    // plain array. The text in between is not pinned, so just the two ends are compared.
    const std::string lazy =
        run(R"({"cmd":"overlay_candidates","id":8,"pc":"0x80100000","lazy":1})");
    // A reverse search limited to position 0 can match only at the very start, which makes it a
    // prefix test.
    EXPECT_EQ(lazy.rfind(R"({"id":8,"ok":true,"candidates":{"recovered_region":"0x)", 0), 0u)
        << lazy;
    // The expected tail is 15 characters long: a comma, the quoted name, a colon, the empty list
    // and two closing braces.
    EXPECT_EQ(lazy.substr(lazy.size() - 15), R"(,"entries":[]}})") << lazy;
}

// The status line keeps its documented member order; the values are the loader's own.
TEST_F(CodeloadCommands, LoaderStatusAndAutocompileStatusKeepTheirMemberOrder) {
    // The quote inside the folder name is deliberate: the status line must print it escaped, or
    // the reply would stop being valid JSON.
    overlay_loader_init("/tmp/zandrel-no\"such-cache", "GAME.ID", 0);
    const std::string s = run(R"({"cmd":"overlay_loader_status","id":9})");
    // An entry with a value pins both name and value. An entry that ends in a colon pins just the
    // name and its place, leaving the value open.
    const char* keys[] = {"\"id\":9",
                          "\"ok\":true",
                          "\"active\":1",
                          "\"registered\":0",
                          "\"regions_checked\":0",
                          "\"last_crc\":",
                          "\"file_found\":0",
                          "\"cache_dir\":\"/tmp/zandrel-no\\\"such-cache\"",
                          "\"game_id\":\"GAME.ID\"",
                          "\"last_msg\":",
                          "\"regions\":0",
                          "\"loads\":0",
                          "\"invalidations\":0",
                          "\"revalidations\":0",
                          "\"unregistered_funcs\":0",
                          "\"dispatch_native\":0",
                          "\"dispatch_interp_fallback\":0",
                          "\"stale_blocked\":0",
                          "\"last_write_pc\":",
                          "\"last_write_addr\":",
                          "\"last_write_size\":0",
                          "\"r0_valid\":0",
                          "\"r0_writes_since_invalid\":0",
                          "\"r0_fn_lo\":\"0x00000000\"",
                          "\"r0_fn_hi\":\"0x00000000\"",
                          "\"r0_crc_live\":",
                          "\"reval_attempts\":0",
                          "\"reval_crc_miss\":0",
                          "\"last_reval_crc\":",
                          "\"gen_fastpath\":",
                          "\"range_links\":0",
                          "\"range_index_overflow\":0",
                          "\"lazy_manifests\":0",
                          "\"lazy_manifest_overflow\":0",
                          "\"candidate_overflow\":0",
                          "\"pair_aliases\":0",
                          "\"segment_alias_interp\":0",
                          "\"segment_native\":0",
                          "\"irq_need_defer\":",
                          "\"irq_need_delivery\":",
                          "\"irq_skip_none\":",
                          "\"irq_skip_sr\":",
                          "\"irq_skip_cooldown\":",
                          "\"irq_skip_nested\":",
                          "\"image_warm_loaded\":0",
                          "\"image_warm_pending\":0}"};
    // Each search starts where the last match ended, so a member that comes too early is not found
    // again and the test fails. A new member between two listed ones would still pass.
    size_t at = 0;
    for (const char* k : keys) {
        const size_t found = s.find(k, at);
        // This has to stop the test: adding a length to npos wraps round to a small offset, for
        // example 8 for a 9-character key, and the following searches would restart near the
        // beginning.
        ASSERT_NE(found, std::string::npos) << k << " after " << at << " in " << s;
        at = found + std::strlen(k);
    }
    // The last key includes the closing brace, so reaching the end of the string proves that
    // nothing follows it.
    EXPECT_EQ(at, s.size());
    // The opening quote is part of the search text, so the "regions_checked" member does not
    // match.
    EXPECT_EQ(s.find("\"checked\":"), std::string::npos);  // no region checked yet

    const std::string a = run(R"({"cmd":"autocompile_status","id":10})");
    // The first entry is one long run with every value fixed, as nothing has been captured. The
    // compile part is matched in pieces, because the degraded flag and the members between the
    // state and the end are left open.
    const char* akeys[] = {
        "{\"id\":10,\"ok\":true,\"autocapture_enabled\":0,\"triggers\":0,\"futile_skips\":0,"
        "\"backoff_mult\":1,\"last_pressure\":0,\"last_insns_pressure\":0,\"autocapture\":{"
        "\"wedged\":0,"
        "\"gate\":\"none\",\"ms_since_sample\":0,\"capture_active\":0,\"write_state\":0,"
        "\"write_job_pending\":0,\"write_job_attempts\":0,\"provider_pending\":0,"
        "\"provider_attempts\":0},\"compile\":{\"degraded\":",
        "\"state\":\"idle\"", "\"publish_prepare_last_us\":0,\"output_tail\":\"\"}}"};
    at = 0;
    for (const char* k : akeys) {
        const size_t found = a.find(k, at);
        ASSERT_NE(found, std::string::npos) << k << " in " << a;
        at = found + std::strlen(k);
    }
    EXPECT_EQ(at, a.size());
}

TEST_F(CodeloadCommands, CallReturnWatchArmsDisarmsAndLists) {
    // The order of the rows matters. Row 1 has hi equal to lo, which is an empty window and does
    // not arm. Row 2 arms one, and rows 3 and 4 must still report it, since lo without hi is
    // refused and leaves the window alone. Rows 5 and 6 cover the two ways to disarm.
    const Case cases[] = {
        {R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80010000"})",
         R"({"id":1,"ok":true,"lo":"0x80010000","hi":"0x80010000","armed":false,"note":"empty window (hi <= lo) - NOT recording"})"},
        {R"({"cmd":"callret_watch","id":2,"lo":"0x80010000","hi":"0x80020000"})",
         R"({"id":2,"ok":true,"lo":"0x80010000","hi":"0x80020000","armed":true})"},
        {R"({"cmd":"callret_watch","id":3,"lo":"0x80030000"})",
         R"({"id":3,"ok":false,"error":"lo without hi","armed":true,"lo":"0x80010000","hi":"0x80020000",)"
         R"("note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged"})"},
        {R"({"cmd":"callret_watch","id":4})",
         R"({"id":4,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000","total":0,"entries":[]})"},
        {R"({"cmd":"callret_watch","id":5,"lo":"0"})",
         R"j({"id":5,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000","note":"disarmed (legacy lo=0 spelling; prefer disarm=true)"})j"},
        {R"({"cmd":"callret_watch","id":6,"disarm":1})",
         R"({"id":6,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.req), c.reply) << c.req;
    // 66 records written: the listing holds the last 64, oldest first.
    g_callret_lo = 0x80010000u;
    g_callret_hi = 0x80020000u;
    // Cycle and PC both encode s, so a record can be recognised in the listing: s = 2 gives cycle
    // 1002 and PC 0x80010008, and s = 65 gives 1065 and 0x80010104.
    for (uint64_t s = 0; s < 66; ++s) {
        CallRetEntry& e = g_callret_ring[s % CALLRET_CAP];
        // Clearing the record first gives the zeros that the expected text shows for the fields
        // not set below.
        std::memset(&e, 0, sizeof e);
        e.cycle = 1000 + s;
        e.call_pc = 0x80010000u + 4u * static_cast<uint32_t>(s);
        e.path = 13;
    }
    // The sequence number is the count of records written, reported as the total. With 66 written
    // and 64 listed, the listing must begin at record 2, which is the cycle 1002 expected next.
    g_callret_seq = 66;
    const std::string list = run(R"({"cmd":"callret_watch","id":7})");
    EXPECT_EQ(
        list.rfind(
            R"({"id":7,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000","total":66,"entries":[{"cyc":1002,"f":0,"pc":"0x80010008",)",
            0),
        0u)
        << list;
    // The search text ends with the brackets that close the list and the reply, so it also proves
    // that record 65 comes last.
    EXPECT_NE(
        list.find(
            R"({"cyc":1065,"f":0,"pc":"0x80010104","tgt":"0x00000000","path":13,"sp_b":"0x00000000",)"
            R"("ra_b":"0x00000000","s0_b":"0x00000000","s3_b":"0x00000000","pc_a":"0x00000000","ra_a":"0x00000000",)"
            R"("sp_a":"0x00000000","s0_a":"0x00000000","s3_a":"0x00000000","v0_a":"0x00000000","bail":0,"rfe":0,)"
            R"("esc":0,"in_exc":0,"dstatic":0,"dblocks":0,"dexc":0,"last_func":"0x00000000"}]})"),
        std::string::npos)
        << list;
    // The opening brace with the cyc member occurs once per record, so counting it counts the
    // records.
    size_t records = 0;
    for (size_t p = list.find("{\"cyc\""); p != std::string::npos; p = list.find("{\"cyc\"", p + 1))
        ++records;
    EXPECT_EQ(records, 64u);
    run(R"({"cmd":"callret_watch","disarm":1})");
}

// Nothing in this build records a control transfer or an instruction: each log answers with the
// filters it was given and no record, and the dump writes an empty list (or refuses a bad path).
TEST_F(CodeloadCommands, InterpreterLogsAnswerTheirFiltersWithNoRecord) {
    // With no bounds given, the filter covers the whole address range, from 0 to 0xFFFFFFFF.
    EXPECT_EQ(
        run(R"({"cmd":"dirty_flow_log","id":1})"),
        R"({"id":1,"ok":true,"total":0,"available":0,"target_lo":"0x00000000","target_hi":"0xFFFFFFFF","entries":[],"emitted":0})");
    // Bounds may be given as bare hex digits; the reply prints them back with the 0x prefix and
    // all eight digits.
    EXPECT_EQ(
        run(R"({"cmd":"dirty_flow_log","id":2,"target_lo":"80012000","target_hi":"80013000"})"),
        R"({"id":2,"ok":true,"total":0,"available":0,"target_lo":"0x80012000","target_hi":"0x80013000","entries":[],"emitted":0})");
    EXPECT_EQ(
        run(R"({"cmd":"dirty_insn_log","id":4,"pc_lo":"80010040","pc_hi":"80010044","changed_only":1})"),
        R"({"id":4,"ok":true,"total":0,"available":0,"pc_lo":"0x80010040","pc_hi":"0x80010044","changed_only":1,"entries":[],"emitted":0})");

    zandrel_test::TempDir dir("dbg_insn");
    char why[256];
    // The output folder has to be set before the dump, because the command writes its file there.
    // On failure the reason is in why.
    ASSERT_TRUE(dbg_out_set_dir(dir.path().c_str(), why, sizeof why)) << why;
    EXPECT_EQ(run(R"({"cmd":"dirty_insn_dump_file","id":5})"),
              R"({"id":5,"ok":true,"file":"dirty_insn_log.json","entries":0})");
    // The reply gives a bare file name, so the file is opened through the temporary folder to show
    // that it was written there.
    std::ifstream in(dir / "dirty_insn_log.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[]\n");
    // A path that climbs out of the output folder is refused. Just the id and the failed status
    // are compared, so the error wording may change freely.
    EXPECT_EQ(run(R"({"cmd":"dirty_insn_dump_file","id":6,"path":"../escape.json"})")
                  .find(R"({"id":6,"ok":false,)"),
              0u);
}

TEST_F(CodeloadCommands, CdOverwriteReportsTheControllerCounters) {
    g_cd_overwrite_count = 0;
    EXPECT_EQ(
        run(R"({"cmd":"cd_overwrite","id":1})"),
        R"({"id":1,"ok":true,"overwrites":0,"first":{"prev_int":0,"new_int":0,"frame":0},"last":{"prev_int":0,"new_int":0,"frame":0}})");
    // The counters are set by hand, with different numbers for each member, so a reply that
    // swapped first with last or the previous with the new interrupt would not match.
    g_cd_overwrite_count = 2;
    g_cd_overwrite_first_prev = 3, g_cd_overwrite_first_new = 5, g_cd_overwrite_first_frame = 10;
    g_cd_overwrite_last_prev = 1, g_cd_overwrite_last_new = 2, g_cd_overwrite_last_frame = 20;
    EXPECT_EQ(
        run(R"({"cmd":"cd_overwrite","id":2})"),
        R"({"id":2,"ok":true,"overwrites":2,"first":{"prev_int":3,"new_int":5,"frame":10},"last":{"prev_int":1,"new_int":2,"frame":20}})");
    // The count is a global of the CD-ROM controller, so it is put back to zero for whatever runs
    // next in the same process.
    g_cd_overwrite_count = 0;
}

}  // namespace
