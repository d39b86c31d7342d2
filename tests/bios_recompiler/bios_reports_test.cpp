// The six discovery reports: exact layout for a small hand-built result, the empty forms, class
// order, and escaping of texts that would otherwise break the JSON.
#include <gtest/gtest.h>

#include "bios_reports.h"

using namespace ZandrelV4;

namespace {

DiscoveryResult sample() {
    DiscoveryResult r;
    r.ok = false;
    r.functions = {
        {0xBFC00000u, 0x1FC00000u, 0xBFC0001Cu, 8, "jr_ra", "reset", {0xBFC00000u, 0xBFC00010u}},
        {0xBFC00100u,
         0x1FC00100u,
         0xBFC00100u,
         1,
         "no_exit_found",
         "reset -> jal at 0xBFC00004",
         {}},
    };
    r.edges = {{0xBFC00000u, 0xBFC00004u, 0xBFC00100u, true},
               {0xBFC00000u, 0xBFC0000Cu, 0x80001000u, false}};
    r.indirect_jumps = {
        {0xBFC00000u,
         0xBFC00018u,
         8,
         "jr_non_ra",
         "jump_table",
         {{0xBFC00010u, 0x8D080000u, "LW"}, {0xBFC00014u, 0x00000000u, "NOP"}}},
        {0xBFC00000u, 0xBFC00020u, 9, "jalr", "computed_call", {}},
        {0xBFC00000u, 0xBFC00028u, 10, "jr_non_ra", "computed_tail_call", {}},
    };
    r.unsupported = {{0xBFC00100u, 0x44000000u, "addr=0xBFC00100 raw=0x44000000 opcode=0x11: no"}};
    r.total_instructions = 9;
    r.total_functions = 2;
    r.total_edges = 2;
    r.total_indirect_jumps = 3;
    r.opcode_histogram = {{"ADDIU", 2}, {"JR", 3}, {"NOP", 3}, {"???", 1}};
    return r;
}

TEST(DiscoveryReports, ExactLayout) {
    const DiscoveryResult r = sample();
    EXPECT_EQ(make_unsupported_ops_json(r),
              "[\n"
              "  {\n"
              "    \"address\": \"0xBFC00100\",\n"
              "    \"raw_word\": \"0x44000000\",\n"
              "    \"reason\": \"addr=0xBFC00100 raw=0x44000000 opcode=0x11: no\"\n"
              "  }\n"
              "]\n");
    EXPECT_EQ(make_function_manifest_json(r, "ab12"),
              "{\n"
              "  \"schema\": \"zandrel phase1c function_manifest v1\",\n"
              "  \"bios_sha256\": \"ab12\",\n"
              "  \"total_functions\": 2,\n"
              "  \"total_instructions\": 9,\n"
              "  \"total_edges\": 2,\n"
              "  \"total_indirect_jumps\": 3,\n"
              "  \"functions\": [\n"
              "    {\n"
              "      \"entry_addr\": \"0xBFC00000\",\n"
              "      \"normalized_addr\": \"0x1FC00000\",\n"
              "      \"end_addr\": \"0xBFC0001C\",\n"
              "      \"instruction_count\": 8,\n"
              "      \"termination_reason\": \"jr_ra\",\n"
              "      \"discovered_by\": \"reset\",\n"
              "      \"block_leaders\": [\"0xBFC00000\", \"0xBFC00010\"]\n"
              "    },\n"
              "    {\n"
              "      \"entry_addr\": \"0xBFC00100\",\n"
              "      \"normalized_addr\": \"0x1FC00100\",\n"
              "      \"end_addr\": \"0xBFC00100\",\n"
              "      \"instruction_count\": 1,\n"
              "      \"termination_reason\": \"no_exit_found\",\n"
              "      \"discovered_by\": \"reset -> jal at 0xBFC00004\",\n"
              "      \"block_leaders\": []\n"
              "    }\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(make_function_edges_json(r),
              "{\n"
              "  \"schema\": \"zandrel phase1c function_edges v1\",\n"
              "  \"total_edges\": 2,\n"
              "  \"edges\": [\n"
              "    {\n"
              "      \"caller_func\": \"0xBFC00000\",\n"
              "      \"caller_pc\": \"0xBFC00004\",\n"
              "      \"callee_addr\": \"0xBFC00100\",\n"
              "      \"in_rom\": true\n"
              "    },\n"
              "    {\n"
              "      \"caller_func\": \"0xBFC00000\",\n"
              "      \"caller_pc\": \"0xBFC0000C\",\n"
              "      \"callee_addr\": \"0x80001000\",\n"
              "      \"in_rom\": false\n"
              "    }\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(
        make_discovery_log_json(r, {{0xBFC00000u, "reset", "why"}}),
        "{\n"
        "  \"schema\": \"zandrel phase1c discovery_run v1\",\n"
        "  \"seeds\": [\n"
        "    {\"address\": \"0xBFC00000\", \"label\": \"reset\"}\n"
        "  ],\n"
        "  \"counters\": {\n"
        "    \"functions_discovered\": 2,\n"
        "    \"total_instructions\": 9,\n"
        "    \"total_call_edges\": 2,\n"
        "    \"total_indirect_jumps\": 3,\n"
        "    \"unsupported_instructions\": 1\n"
        "  },\n"
        "  \"opcode_histogram\": {\n"
        "    \"JR\": 3,\n"
        "    \"NOP\": 3,\n"
        "    \"ADDIU\": 2,\n"
        "    \"???\": 1\n"
        "  },\n"
        "  \"indirect_jumps\": [\n"
        "    {\"func\": \"0xBFC00000\", \"pc\": \"0xBFC00018\", \"reg\": 8, \"kind\": "
        "\"jr_non_ra\"},\n"
        "    {\"func\": \"0xBFC00000\", \"pc\": \"0xBFC00020\", \"reg\": 9, \"kind\": \"jalr\"},\n"
        "    {\"func\": \"0xBFC00000\", \"pc\": \"0xBFC00028\", \"reg\": 10, \"kind\": "
        "\"jr_non_ra\"}\n"
        "  ],\n"
        "  \"unsupported\": [\n"
        "    {\"address\": \"0xBFC00100\", \"raw\": \"0x44000000\", \"reason\": \"addr=0xBFC00100 "
        "raw=0x44000000 opcode=0x11: no\"}\n"
        "  ]\n"
        "}\n");
    EXPECT_EQ(
        make_indirect_jumps_json(r),
        "{\n"
        "  \"schema\": \"zandrel phase1d indirect_jumps v1\",\n"
        "  \"total_sites\": 3,\n"
        "  \"sites\": [\n"
        "    {\n"
        "      \"func_addr\": \"0xBFC00000\",\n"
        "      \"pc\": \"0xBFC00018\",\n"
        "      \"register\": 8,\n"
        "      \"register_name\": \"$t0\",\n"
        "      \"kind\": \"jr_non_ra\",\n"
        "      \"classification\": \"jump_table\",\n"
        "      \"context_window\": [\n"
        "        {\"address\": \"0xBFC00010\", \"raw\": \"0x8D080000\", \"mnemonic\": \"LW\"},\n"
        "        {\"address\": \"0xBFC00014\", \"raw\": \"0x00000000\", \"mnemonic\": \"NOP\"}\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"func_addr\": \"0xBFC00000\",\n"
        "      \"pc\": \"0xBFC00020\",\n"
        "      \"register\": 9,\n"
        "      \"register_name\": \"$t1\",\n"
        "      \"kind\": \"jalr\",\n"
        "      \"classification\": \"computed_call\",\n"
        "      \"context_window\": [\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"func_addr\": \"0xBFC00000\",\n"
        "      \"pc\": \"0xBFC00028\",\n"
        "      \"register\": 10,\n"
        "      \"register_name\": \"$t2\",\n"
        "      \"kind\": \"jr_non_ra\",\n"
        "      \"classification\": \"computed_tail_call\",\n"
        "      \"context_window\": [\n"
        "      ]\n"
        "    }\n"
        "  ]\n"
        "}\n");
    EXPECT_EQ(make_indirect_jump_classes_json(r),
              "{\n"
              "  \"schema\": \"zandrel phase1d indirect_jump_classes v1\",\n"
              "  \"total_sites\": 3,\n"
              "  \"classes\": {\n"
              "    \"computed_call\": {\n"
              "      \"count\": 1,\n"
              "      \"sites\": [\"0xBFC00020\"]\n"
              "    },\n"
              "    \"computed_tail_call\": {\n"
              "      \"count\": 1,\n"
              "      \"sites\": [\"0xBFC00028\"]\n"
              "    },\n"
              "    \"jump_table\": {\n"
              "      \"count\": 1,\n"
              "      \"sites\": [\"0xBFC00018\"]\n"
              "    }\n"
              "  }\n"
              "}\n");
}

TEST(DiscoveryReports, EmptyResult) {
    const DiscoveryResult r;
    EXPECT_EQ(make_unsupported_ops_json(r), "[]\n");
    const std::string log = make_discovery_log_json(r, {});
    EXPECT_NE(log.find("  \"seeds\": [\n  ],\n"), std::string::npos);
    EXPECT_NE(log.find("  \"unsupported\": [\n  ]\n}\n"), std::string::npos);
    EXPECT_NE(log.find("    \"functions_discovered\": 0,\n"), std::string::npos);
    EXPECT_EQ(
        make_indirect_jump_classes_json(r),
        "{\n  \"schema\": \"zandrel phase1d indirect_jump_classes v1\",\n  \"total_sites\": 0,\n"
        "  \"classes\": {\n  }\n}\n");
}

TEST(DiscoveryReports, TextsAreEscaped) {
    EXPECT_EQ(json_escape("plain -> jal at 0x1"), "plain -> jal at 0x1");
    EXPECT_EQ(json_escape("a\\b\"c\nd\x01"), "a\\\\b\\\"c\\nd\\u0001");
    DiscoveryResult r;
    r.functions = {{0xBFC00000u, 0x1FC00000u, 0xBFC00000u, 0, "jr_ra", "C:\\bios\\seed", {}}};
    EXPECT_NE(make_function_manifest_json(r, "").find("\"discovered_by\": \"C:\\\\bios\\\\seed\""),
              std::string::npos);
}

}  // namespace
