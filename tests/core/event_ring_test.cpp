// Event ring: totals, wrap, the JSON of one event, both dumps and their limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mini_json.h"
#include "temp_dir.h"

extern "C" {
#include "event_ring.h"
#include "interrupts.h"
}

namespace {

// A file in this process's own scratch folder: test runs of other checkouts share the temporary folder.
std::string temp_path(const char* name) {
    // The folder object is a function-local static, so the first call creates it and later calls
    // in the same process reuse it. Tests that write here therefore need file names of their own.
    static const zandrel_test::TempDir dir("event_ring");
    return (dir / name).string();
}

// A file that cannot be opened reads as an empty string, so a missing dump shows up as a failed
// parse or comparison in the caller. Binary mode keeps the line ending exact for the "[]\n" check.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(EventRing, DumpFileKeepsTheNewest65536EventsOldestFirst) {
    event_ring_clear();
    // The full index goes into aux, so each stored event can be matched with its sequence number.
    for (int i = 0; i < 70000; ++i) event_ring_record_aux(EVENT_RING_ENQ, i & 0xFF, i);
    std::string path = temp_path("event_ring_wrap.json");
    ASSERT_EQ(event_ring_dump_file(path.c_str()), 65536);
    mini_json::Value doc;
    ASSERT_TRUE(mini_json::parse(read_file(path), doc));
    ASSERT_EQ(doc.kind, mini_json::Value::Array);
    ASSERT_EQ(doc.items.size(), 65536u);
    // 70000 recorded less 65536 kept means 0 to 4463 were overwritten, and 4464 is the oldest
    // left.
    EXPECT_EQ(doc.items.front()["seq"].num, 4464);
    EXPECT_EQ(doc.items.back()["seq"].num, 69999);
    // 0x1116F is 69999, the index passed as aux with the last event.
    EXPECT_EQ(doc.items.back()["aux"].str, "0x0001116F");
    EXPECT_EQ(doc.items.back()["kind"].str, "ENQ");
    std::remove(path.c_str());
}

TEST(EventRing, EmptyRingDumpsAnEmptyArray) {
    event_ring_clear();
    std::string path = temp_path("event_ring_empty.json");
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 0);
    EXPECT_EQ(read_file(path), "[]\n");
    std::remove(path.c_str());
    char buf[256];
    int n = event_ring_dump_json(buf, sizeof buf, 10);
    EXPECT_EQ(std::string(buf, (size_t)n), "{\"total\":0,\"events\":[]}");
    // A path that cannot be opened gives -1, distinct from the 0 of an empty ring.
    EXPECT_EQ(event_ring_dump_file("/nonexistent-dir/x/event_ring.json"), -1);
}

TEST(EventRing, FieldsOfOneEvent) {
    event_ring_clear();
    i_stat = 0x5;
    i_mask = 0x4;
    event_ring_record(12, 0x1FF);  // unknown kind, detail cut to 8 bits
    // Zeroed before the dump, so the values checked below must have been captured when the event
    // was recorded.
    i_stat = i_mask = 0;
    char buf[1024];
    int n = event_ring_dump_json(buf, sizeof buf, 0);
    mini_json::Value doc;
    ASSERT_TRUE(mini_json::parse(std::string(buf, (size_t)n), doc));
    const auto& e = doc["events"].items.at(0);
    EXPECT_EQ(e["seq"].num, 0);
    EXPECT_EQ(e["kind"].str, "NONE");
    EXPECT_EQ(e["mode"].str, "STATIC");
    EXPECT_EQ(e["detail"].num, 255);
    EXPECT_EQ(e["istat"].str, "0x00000005");
    EXPECT_EQ(e["imask"].str, "0x00000004");
    EXPECT_EQ(e["aux"].str, "0x00000000");
}

TEST(EventRing, JsonDumpDefaultsTo256AndStaysClosedInSmallBuffers) {
    event_ring_clear();
    for (int i = 0; i < 1000; ++i) event_ring_record(EVENT_RING_IRQ_GATE, 1);
    static char big[1 << 20];
    // A limit of 0 selects the default of 256 newest events: 1000 - 256 = 744 is the first one
    // listed.
    int n = event_ring_dump_json(big, sizeof big, 0);
    mini_json::Value doc;
    ASSERT_TRUE(mini_json::parse(std::string(big, (size_t)n), doc));
    EXPECT_EQ(doc["total"].num, 1000);
    ASSERT_EQ(doc["events"].items.size(), 256u);
    EXPECT_EQ(doc["events"].items.front()["seq"].num, 744);

    // None of these sizes holds 100 events. The dump has to stop after a whole event and still
    // close the array and object; at 40 bytes there is room for little more than the empty
    // wrapper, which takes 26 characters here.
    for (int size : {40, 700, 1500, 4000}) {
        std::vector<char> small((size_t)size, '#');
        n = event_ring_dump_json(small.data(), size, 100);
        // The result is the length written, not the length wanted as with snprintf, and stays
        // below the buffer size.
        ASSERT_LT(n, size);
        mini_json::Value part;
        ASSERT_TRUE(mini_json::parse(std::string(small.data(), (size_t)n), part)) << size;
        EXPECT_LT(part["events"].items.size(), 100u);
    }
}

TEST(EventRing, ClearRestartsTheSequence) {
    // Gives the clear something to remove, so the zero total does not depend on what earlier tests
    // left.
    event_ring_record(EVENT_RING_DMA_KICK, 2);
    event_ring_clear();
    EXPECT_EQ(event_ring_total(), 0u);
    event_ring_record(EVENT_RING_DMA_DONE, 2);
    EventRingEntry e;
    ASSERT_TRUE(event_ring_get(0, &e));
    EXPECT_EQ(e.seq, 0u);
    EXPECT_EQ(e.kind, EVENT_RING_DMA_DONE);
}

}  // namespace
