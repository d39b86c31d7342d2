// Timed GPU linked-list walk: the generic walker's step costs and callbacks, the node cap, and
// channel 2's linked-list mode (synchronous run, ignored restarts, cancel, endless chains).
#include "device_fixture.h"

#include <string>

extern "C" {
#include "gpu_state.h"
}

namespace {

// The first group of tests runs the bare walker on lists poked into RAM, with callbacks that turn
// each step into a string in a Recorder, so order and arguments can be compared at once. The
// second group goes through channel 2's registers and checks MADR, CHCR, the interrupt and the
// statistics instead. There psx_in_device_service decides who moves time: at 0 the starting write
// runs the whole walk, at 1 the walk stays pending until dma_advance steps it.
struct Recorder {
    std::vector<std::string> calls;
    int completed = -1;
};

uint32_t rec_read(void*, uint32_t a) { return psx_read_word(a); }
// Addresses are logged in decimal, so node 0x100 appears as 256. The header's top byte is the
// node's word count.
void rec_observe(void* ctx, uint32_t node, uint32_t header) {
    static_cast<Recorder*>(ctx)->calls.push_back("hdr " + std::to_string(node) + " " +
                                                 std::to_string(header >> 24));
}
int rec_begin(void* ctx, uint32_t node, uint32_t words) {
    static_cast<Recorder*>(ctx)->calls.push_back("node " + std::to_string(node) + " " +
                                                 std::to_string(words));
    return 1;
}
void rec_emit(void* ctx, uint32_t a, uint32_t w) {
    static_cast<Recorder*>(ctx)->calls.push_back("emit " + std::to_string(a) + " " +
                                                 std::to_string(w));
}
// completed holds -1 until this call, then 0 for a list that reached its terminator or 1 for one
// stopped by the node cap.
void rec_complete(void* ctx, int aborted) { static_cast<Recorder*>(ctx)->completed = aborted; }

// The initialiser is positional, so the callbacks must stay in the member order of DmaGpuLlOps.
const DmaGpuLlOps kOps = {nullptr, rec_read, rec_observe, rec_begin, rec_emit, rec_complete};

class GpuWalk : public DeviceFixture {
  protected:
    DmaGpuLlWalker w{};
    Recorder rec;
};

// The header 0x00FFFFFF has a count of 0 and the end marker as its link. An idle walker reports
// 0xFFFFFFFF cycles, meaning no event is due.
TEST_F(GpuWalk, EmptyListTakesOneCycleAndSetsRankZero) {
    poke(0x100u, 0x00FFFFFFu);
    dma_gpu_ll_start(&w, 0x100u, 16);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
    dma_gpu_ll_advance(&w, 1, &kOps, &rec);
    EXPECT_EQ(rec.completed, 0);
    EXPECT_EQ(w.active, 0u);
    EXPECT_EQ(w.rank, 0u);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"hdr 256 0", "node 256 0"}));
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);
}

// The header takes one cycle and each word another. Two cycles therefore reach the first word, and
// completion comes with the last word, not a cycle later. words_walked is 4 because it includes
// the header.
TEST_F(GpuWalk, NodeOfThreeWordsCostsFourCycles) {
    poke(0x100u, 0x03FFFFFFu);
    poke(0x104u, 11u);
    poke(0x108u, 22u);
    poke(0x10Cu, 33u);
    dma_gpu_ll_start(&w, 0x100u, 16);
    dma_gpu_ll_advance(&w, 2, &kOps, &rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"hdr 256 3", "node 256 3", "emit 260 11"}));
    EXPECT_EQ(w.wait, 1u);
    dma_gpu_ll_advance(&w, 1, &kOps, &rec);
    EXPECT_EQ(rec.calls.back(), "emit 264 22");
    EXPECT_EQ(rec.completed, -1);
    dma_gpu_ll_advance(&w, 1, &kOps, &rec);
    EXPECT_EQ(rec.calls.back(), "emit 268 33");
    EXPECT_EQ(rec.completed, 0);
    EXPECT_EQ(w.words_walked, 4u);
}

TEST_F(GpuWalk, SmallBudgetOnlyLowersTheWait) {
    poke(0x100u, 0x00FFFFFFu);
    dma_gpu_ll_start(&w, 0x100u, 16);
    // A wait of 5 with a budget of 3 leaves 2 and touches no memory; a budget of 0 leaves it as it
    // is.
    w.wait = 5;
    dma_gpu_ll_advance(&w, 3, &kOps, &rec);
    EXPECT_EQ(w.wait, 2u);
    EXPECT_TRUE(rec.calls.empty());
    dma_gpu_ll_advance(&w, 0, &kOps, &rec);
    EXPECT_EQ(w.wait, 2u);
}

TEST_F(GpuWalk, NodeCapAbortsAnEndlessChain) {
    poke(0x100u, 0x00000100u);  // an empty node pointing at itself
    dma_gpu_ll_start(&w, 0x100u, 5);
    // The budget far exceeds the five nodes allowed, so only the cap can end the walk. Ranks count
    // from 0, so the fifth node has rank 4.
    dma_gpu_ll_advance(&w, 100, &kOps, &rec);
    EXPECT_EQ(rec.completed, 1);
    EXPECT_EQ(w.aborted, 1u);
    EXPECT_EQ(w.nodes, 5u);
    EXPECT_EQ(w.rank, 4u);
}

class GpuChannel : public DeviceFixture {
  protected:
    void SetUp() override {
        // The boot must come first, since it returns every device to its start-up state. The DICR
        // value then sets the master enable (bit 23) and channel 2's enable (bit 18).
        DeviceFixture::SetUp();
        gpu_init();
        dma_write(0x1F8010F0u, 0x08888888u);
        dma_write(0x1F8010F4u, 0x00840000u);
    }
    // The value 0x01000401 means busy, linked-list mode and from RAM. BCR is 0 because the lengths
    // come from the node headers.
    static void start_list(uint32_t madr) {
        dma_write(chan(2, 0), madr);
        dma_write(chan(2, 4), 0u);
        dma_write(chan(2, 8), 0x01000401u);
    }
};

TEST_F(GpuChannel, WalkStartedByTheGuestRunsToItsEndChargingItsDuration) {
    // Two nodes: GP0 0xE1000123 (texture page) then an empty terminator.
    poke(0x200u, 0x01000300u);
    poke(0x204u, 0xE1000123u);
    poke(0x300u, 0x00FFFFFFu);
    psx_cycle_count = 1000;
    // The counter and the synced cycle are set to the same value so that no elapsed time is owed
    // to the devices when the walk starts.
    psx_devices_set_synced_cycle(1000);
    ASSERT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << "an idle controller before the start";
    // The counters run for the whole process: earlier walks of other tests stay in them.
    DmaGpuOtStats before{};
    dma_debug_get_gpu_ot_stats(&before);
    start_list(0x200u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_read(chan(2, 0)), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chan(2, 8)) & 0x01000000u, 0u);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
    EXPECT_GE(psx_cycle_count, 1003u) << "header, word, terminator: three cycles of bus time";
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x123u) << "the packet word reached GP0";
    DmaGpuOtStats st{};
    ASSERT_EQ(dma_debug_get_gpu_ot_stats(&st), &st);
    EXPECT_EQ(st.walks_completed - before.walks_completed, 1u);
    EXPECT_EQ(st.last_nodes, 2u);
    // The three words are two headers and one packet word.
    EXPECT_EQ(st.last_words, 3u);
}

TEST_F(GpuChannel, RestartWhileWalkingIsIgnoredAndCancelStopsWithoutFlag) {
    psx_in_device_service = 1;  // stepped from the device service only
    poke(0x200u, 0x02FFFFFFu);
    start_list(0x200u);
    ASSERT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(2);  // header and first word
    // Only the last of the three cycles is left. This write sets the busy bit again but does not
    // rewind the walk: the cancel record below still shows two words walked, the header and the
    // first word.
    start_list(0x200u);
    DmaGpuOtStats st{};
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.starts_ignored, 1u);
    EXPECT_EQ(st.walk_active, 1u);
    dma_read(chan(2, 8));  // a poll during the walk
    // The same mode with bit 24 clear is a cancel, which ends the walk without raising the
    // interrupt.
    dma_write(chan(2, 8), 0x00000401u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_FALSE(irq(PSX_IRQ_DMA));
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks_cancelled, 1u);
    EXPECT_EQ(st.cancel_records, 1u);
    EXPECT_EQ(st.cancels[0].words_walked, 2u);
    EXPECT_EQ(st.cancels[0].chcr_reads, 1u);
}

TEST_F(GpuChannel, EndlessChainCompletesAfterTheNodeCapAtTheCurrentNode) {
    psx_in_device_service = 1;
    poke(0x400u, 0x00000400u);
    start_list(0x400u);
    // Each empty node costs one cycle, so the cap is used up here and the walk ends on the next
    // cycle. MADR then holds the looping node, not the 0xFFFFFF left by a normal end.
    dma_advance(DMA_GPU_LL_NODE_CAP);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    dma_advance(1);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(dma_read(chan(2, 0)), 0x400u);
    EXPECT_TRUE(irq(PSX_IRQ_DMA));
}

}  // namespace
