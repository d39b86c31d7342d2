// The inline forms of generated game code against the calls they stand for: the block edge
// (psx_block_edge: fold the cycle batch, then check for interrupts) and the multiply/divide
// unit's busy time. Each case sets up the same freshly reset machine for both forms, runs one
// edge or one set and stall, and compares what the guest, the clock and the devices see. A quiet
// edge may leave the batch open, so the clock is compared as the guest reads it (with the batch).
#define PSX_ENABLE_BLOCK_CYCLES 1

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "guest_kernel_fixture.h"
#include "interp_api.h"
#include "psx_clock.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_ram_store.h"
#include "psx_runtime.h"
#include "psx_vsync_query.h"

namespace {

constexpr uint32_t kVector = 0x80004000u;
constexpr uint32_t kResume = 0x80010040u;

struct EdgeSeen {
    uint64_t now, next_service, polls;
    uint32_t local, i_stat, epc, poll_hint, sr;
    int quiet_count, handler_calls;
    bool operator==(const EdgeSeen&) const = default;
};

void PrintTo(const EdgeSeen& s, std::ostream* os) {
    *os << "now=" << s.now << " next_service=" << s.next_service << " polls=" << s.polls
        << " local=" << s.local << " i_stat=" << s.i_stat << " epc=" << s.epc
        << " poll_hint=" << s.poll_hint << " sr=" << s.sr << " quiet=" << s.quiet_count
        << " handler=" << s.handler_calls;
}

struct EdgeCase {
    const char* name;
    std::function<void(CPUState&)> arrange;
    std::function<void(const EdgeSeen& before, const EdgeSeen& after)> expect;
};

void open_batch(uint32_t n) { g_psx_cyc_batch = n; }

class BlockEdge : public GuestKernelFixture {
  protected:
    int handler_calls = 0;
    uint32_t epc_seen = 0;
    uint32_t local_acc = 0;
    uint64_t polls_base = 0;  // the poll count runs on across machine resets

    // A freshly reset machine with the vector armed and the quiet clock limit set by two edges:
    // the first reads the idle-skip switch, the next (quiet, every switch clear) sets the limit.
    void reset_with_quiet_limit() {
        TearDown();
        SetUp();
        arm_vector();
        psx_block_edge_local(&cpu, kResume);
        psx_block_edge_local(&cpu, kResume);
    }

    void arm_vector() {
        handler_calls = 0;
        epc_seen = 0;
        local_acc = 0;
        word(0x80000080, 0x3C1A8000u);  // LUI $k0, 0x8000
        word(0x80000084, 0x275A4000u);  // ADDIU $k0, $k0, 0x4000
        guest_functions()[kVector] = [this](CPUState* c) {
            ++handler_calls;
            epc_seen = c->cop0[14];
            psx_write_word(0x1F801070, 0u);  // acknowledge every line
            c->cop0[12] = (c->cop0[12] & ~0xFu) | ((c->cop0[12] >> 2) & 0xFu);
            psx_rfe_mark_escape();
            c->pc = c->cop0[14];
        };
        cpu.cop0[12] = 0x401u;    // IEc and IM2
        psx_cyc_set_bb_defer(1);  // inside a generated function
    }

    EdgeSeen observe() {
        const uint64_t polls = poll_record().count - polls_base;
        return EdgeSeen{psx_get_cycle_count(),
                        psx_next_service_cycle,
                        polls,
                        local_acc,
                        i_stat,
                        epc_seen,
                        polls != 0u ? poll_record().last_pc : 0u,
                        cpu.cop0[12],
                        psx_interrupt_fast_maintenance(),
                        handler_calls};
    }

    // The forms of a block edge: the two calls it stands for, the edge in one call, and the warm
    // edge before a goto (whose answer is kept in warm).
    enum Form { kTwoCalls, kOneCall, kWarm };
    int warm = -1;
    void edge(int form) {
        if (form == kOneCall) {
            psx_block_edge(&cpu, kResume);
        } else if (form == kWarm) {
            warm = psx_block_edge_warm(&cpu, kResume, 1);
        } else {
            psx_cyc_bb_defer_flush();
            psx_check_interrupts_at(&cpu, kResume);
        }
    }

    // One edge in the given form from a fresh machine; the switches a case sets are put back after.
    std::pair<EdgeSeen, EdgeSeen> run(const EdgeCase& c, int form) {
        TearDown();
        SetUp();
        arm_vector();
        c.arrange(cpu);
        polls_base = poll_record().count;
        const EdgeSeen before = observe();
        edge(form);
        const EdgeSeen after = observe();
        put_back_switches();
        return {before, after};
    }

    // Code the dispatcher entered in the game phase with no hook waiting (so the way of a chained
    // transfer is open), after a quiet edge that set the quiet limit.
    void open_chain_way() {
        g_psx_chain_home = 1;
        g_psx_chain_stop = 0u;
        g_fntrace_game_started = 1;
        g_psx_dispatch_hooks_idle =
            PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION | PSX_DISPATCH_HOOK_DEBUG;
        psx_chain_refill();
        psx_next_service_cycle = psx_cycle_count + 1000u;
        open_batch(6);
        psx_block_edge(&cpu, kResume);
    }

    // The idle-skip switch read as off, so that an edge may be quiet; end_quiet_edges puts it back.
    int8_t idle_skip_before = 0;
    void quiet_edges() {
        idle_skip_before = g_idle_skip_enabled;
        g_idle_skip_enabled = 0;
    }
    void end_quiet_edges() { g_idle_skip_enabled = idle_skip_before; }

    // A freshly reset machine whose edges may be quiet, with the way of a chained transfer open.
    void fresh_chain_way() {
        TearDown();
        SetUp();
        arm_vector();
        quiet_edges();
        open_chain_way();
    }

    // A VBLANK line pending while interrupts are disabled (IM2 without IEc): it keeps the next
    // edge off its quiet path, and the full check there delivers nothing.
    void raise_held_line() {
        cpu.cop0[12] = 0x400u;
        i_mask = 1u;
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    }

    // Remembers entry as the valid compiled entry at address, as a lookup would, with the chain
    // key too when chain.
    static PsxValidEntrySlot* remember_entry(uint32_t address, const void* entry, bool chain) {
        PsxValidEntrySlot* slot = psx_valid_entry_slot(address);
        const uint64_t key = psx_valid_entry_key(address);
        *slot = PsxValidEntrySlot{key, entry, chain ? key : 0u, 0u};
        return slot;
    }

    // The dispatch ring's newest entry.
    static const DispTailEntry& last_ring_entry() {
        return g_disp_tail[(g_disp_tail_seq - 1u) & (FNTRACE_DISP_TAIL_SIZE - 1u)];
    }

    // Precise slicing through its own switch, read from the environment as the runtime does.
    static void precise_slicing(bool on) {
        if (on)
            setenv("PSX_PRECISE_SLICE", "1", 1);
        else
            unsetenv("PSX_PRECISE_SLICE");
        psx_precise_slice_init_from_env();
    }

    // Ends what a case's switch started beyond the switch itself.
    static void end_switch_owners() {
        int count = 0, saw_exception = 0;
        if (g_ls_mode == 1) ls_shadow_record_end(&count, &saw_exception);
        if (g_psx_precise_slice) precise_slicing(false);
    }

    // The switches and the batch the cases set, as the fixture found them.
    static void put_back_switches() {
        psx_cyc_set_local_acc(nullptr);
        psx_cyc_set_bb_defer(0);
        psx_in_device_service = 0;
        g_event_step_conservative = 0;
        g_psx_precise_slice = 0;
        g_ls_mode = 0;
        g_ds_recording = 0;
        psx_ram_store_hooks_changed();
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_kept = 0;
    }
};

TEST_F(BlockEdge, OneCallFoldsAndChecksAsTheTwoCallsDo) {
    const EdgeCase cases[] = {
        {"quiet edge with an open batch", [](CPUState&) { open_batch(12); },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.now, b.now);
             EXPECT_EQ(a.quiet_count, b.quiet_count + 1);
             EXPECT_EQ(a.handler_calls, 0);
         }},
        {"quiet edge with nothing to fold", [](CPUState&) {},
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.now, b.now);
             EXPECT_EQ(a.quiet_count, b.quiet_count + 1);
         }},
        {"VBlank falling exactly on the edge's fold",
         [](CPUState&) {
             i_mask = 1u;
             interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 12u);
             psx_next_service_cycle = psx_cycle_count + 12u;
             open_batch(12);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.now, b.now);
             EXPECT_NE(a.next_service, b.next_service);  // the devices were serviced
             EXPECT_EQ(a.handler_calls, 1);              // and the same edge took the interrupt
             EXPECT_EQ(a.epc, kResume);
         }},
        {"fold one short of the device event",
         [](CPUState&) {
             i_mask = 1u;
             interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 12u);
             psx_next_service_cycle = psx_cycle_count + 12u;
             open_batch(11);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.next_service, b.next_service);
             EXPECT_EQ(a.handler_calls, 0);
             EXPECT_EQ(a.quiet_count, b.quiet_count + 1);
         }},
        {"interrupt pending at the edge",
         [](CPUState&) {
             i_mask = 1u;
             psx_irq_raise(PSX_IRQ_VBLANK, 0);
             open_batch(5);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.handler_calls, 1);
             EXPECT_EQ(a.epc, kResume);
             EXPECT_EQ(a.quiet_count, b.quiet_count);
         }},
        {"software interrupt pending at the edge",
         [](CPUState& c) {
             c.cop0[12] = 0x101u;
             c.cop0[13] = 0x100u;
         },
         [](const EdgeSeen&, const EdgeSeen& a) { EXPECT_EQ(a.handler_calls, 1); }},
        {"the 16384th quiet check polls",
         [](CPUState&) {
             psx_interrupt_set_fast_maintenance(0x3FFF);
             open_batch(3);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.polls, b.polls + 1u);
             EXPECT_EQ(a.poll_hint, kResume);
             EXPECT_EQ(a.now, b.now);
         }},
        {"the 16383rd quiet check does not poll",
         [](CPUState&) { psx_interrupt_set_fast_maintenance(0x3FFE); },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.polls, b.polls);
             EXPECT_EQ(a.quiet_count, 0x3FFF);
         }},
        {"armed local accumulator",
         [this](CPUState&) {
             local_acc = 9u;
             psx_cyc_set_local_acc(&local_acc);
             open_batch(3);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.now, b.now);
             EXPECT_EQ(a.local, 0u);
         }},
        {"device service running",
         [](CPUState&) {
             psx_in_device_service = 1;
             psx_next_service_cycle = psx_cycle_count;
             open_batch(7);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) {
             EXPECT_EQ(a.now, b.now);
             EXPECT_EQ(a.next_service, b.next_service);
         }},
        {"conservative stepping",
         [](CPUState&) {
             g_event_step_conservative = 1;
             open_batch(7);
         },
         [](const EdgeSeen& b, const EdgeSeen& a) { EXPECT_EQ(a.now, b.now); }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [before_two, after_two] = run(c, kTwoCalls);
        const auto [before_one, after_one] = run(c, kOneCall);
        const auto [before_warm, after_warm] = run(c, kWarm);
        EXPECT_EQ(before_one, before_two);
        EXPECT_EQ(after_one, after_two);
        EXPECT_EQ(before_warm, before_two);
        EXPECT_EQ(after_warm, after_two) << "the warm edge";
        c.expect(before_one, after_one);
    }
}

// A warm edge says so only when it was quiet with every switch a block head tests clear, and
// only for a block that ends in the usual state; it checks as the plain edge does either way.
TEST_F(BlockEdge, AWarmEdgeOnlyWhenQuietWithEverySwitchOfAHeadClear) {
    const struct {
        const char* name;
        std::function<void(CPUState&)> arrange;
        int usual, warm;
    } cases[] = {
        {"quiet, the block ending usual", [](CPUState&) { open_batch(4); }, 1, 1},
        {"quiet, the block not ending usual", [](CPUState&) { open_batch(4); }, 0, 0},
        {"precise slicing on", [](CPUState&) { precise_slicing(true); }, 1, 0},
        {"lock-step recording", [](CPUState&) { ASSERT_EQ(ls_shadow_record_begin(), 1); }, 1, 0},
        {"a data shard recording",
         [](CPUState&) {
             g_ds_recording = 1;
             psx_ram_store_hooks_changed();
             psx_irq_quiet_forget();  // as psx_datashard_enter does when it arms
         },
         1, 0},
        {"an interrupt pending",
         [](CPUState&) {
             i_mask = 1u;
             psx_irq_raise(PSX_IRQ_VBLANK, 0);
         },
         1, 0},
        {"the 16384th quiet check", [](CPUState&) { psx_interrupt_set_fast_maintenance(0x3FFF); },
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_with_quiet_limit();  // the limit a warm edge's own quiet test reads
        c.arrange(cpu);
        const int before = psx_interrupt_fast_maintenance();
        EXPECT_EQ(psx_block_edge_warm(&cpu, kResume, c.usual), c.warm);
        if (c.warm) {
            EXPECT_EQ(psx_interrupt_fast_maintenance(), before + 1);
        }
        end_switch_owners();
        put_back_switches();
    }
}

// The quiet limit is set only while every switch is clear, and turning any switch on forgets it,
// so an edge's inline quiet path tests no switch: after each of these the next edge is refused
// there and goes the slow way, which may be quiet but no longer sets the limit.
TEST_F(BlockEdge, TurningASwitchOnKeepsTheNextEdgeOffTheInlineQuietPath) {
    const struct {
        const char* name;
        std::function<void(uint32_t*)> turn_on;  // given an accumulator to arm
    } cases[] = {
        {"a local accumulator armed", [](uint32_t* acc) { psx_cyc_set_local_acc(acc); }},
        {"charge deferral ended", [](uint32_t*) { psx_cyc_set_bb_defer(0); }},
        {"conservative event stepping",
         [](uint32_t*) {
             setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
             psx_event_step_conservative_env_init();
             unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
         }},
        {"precise slicing", [](uint32_t*) { precise_slicing(true); }},
        {"lock-step recording", [](uint32_t*) { ASSERT_EQ(ls_shadow_record_begin(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_with_quiet_limit();
        ASSERT_NE(g_psx_irq_quiet.until, 0u);
        ASSERT_EQ(psx_block_edge__inline_quiet(0), 1);
        c.turn_on(&local_acc);
        EXPECT_EQ(psx_block_edge__inline_quiet(0), 0);
        psx_block_edge_local(&cpu, kResume);
        EXPECT_EQ(g_psx_irq_quiet.until, 0u) << "the slow path set the limit with a switch on";
        end_switch_owners();
        put_back_switches();
    }
}

// An edge's inline quiet path compares the batch with the quiet limit's distance from the folded
// clock: whatever moves the clock moves that distance with it, so an edge reaching the limit by
// the clock goes the slow way as one reaching it by the batch does.
TEST_F(BlockEdge, TheQuietLimitsDistanceFollowsTheClock) {
    for (const bool by_clock : {false, true}) {
        SCOPED_TRACE(by_clock ? "the clock moved" : "the batch grew");
        reset_with_quiet_limit();
        ASSERT_NE(g_psx_irq_quiet.until, 0u);
        const uint64_t left = g_psx_irq_quiet.until - psx_get_cycle_count();
        ASSERT_GT(left, 1u);
        ASSERT_LE(left, uint64_t{PSX_CYC_BATCH_BOUND}) << "set no further than the batch's bound";
        const auto move = [by_clock](uint32_t n) {
            if (by_clock)
                psx_clock_add(n);
            else
                psx_cyc_charge(n);
        };
        move(static_cast<uint32_t>(left) - 1u);
        EXPECT_EQ(psx_block_edge__inline_quiet(0), 1) << "one cycle short of the limit";
        move(1u);
        EXPECT_EQ(psx_block_edge__inline_quiet(0), 0) << "at the limit";
        end_switch_owners();
        put_back_switches();
    }
}

// Charges and edges in turn, as a generated function runs them: a quiet edge may carry the batch
// into the next block, and the devices must still be serviced (and interrupts taken) on the same
// edge as when every edge folds. Each step is observed in both forms.
struct SequenceCase {
    const char* name;
    std::function<void(CPUState&)> arrange;
    std::vector<std::function<void(CPUState&)>> steps;  // kEdge marks an edge
};

const std::function<void(CPUState&)> kEdge;  // empty: the step is a block edge

std::function<void(CPUState&)> charge(uint32_t n) {
    return [n](CPUState&) { psx_cyc_charge(n); };
}

TEST_F(BlockEdge, BatchCarriedOverQuietEdgesServicesOnTheSameEdge) {
    const auto vblank_in = [](uint32_t n) {
        return [n](CPUState&) {
            i_mask = 1u;
            interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - n);
            psx_next_service_cycle = psx_cycle_count + n;
        };
    };
    const SequenceCase cases[] = {
        {"VBlank reached by the third block's charges",
         vblank_in(20),
         {charge(7), kEdge, charge(7), kEdge, charge(5), kEdge, charge(1), kEdge, charge(3),
          kEdge}},
        {"VBlank reached inside a block, taken at its edge",
         vblank_in(10),
         {charge(4), kEdge, charge(9), charge(2), kEdge, charge(1), kEdge}},
        {"device event moved closer between two edges (a device store)",
         vblank_in(500),
         {charge(6), kEdge,
          [](CPUState&) {
              // As the device store's horizon does: the quiet edges' clock limit goes with it.
              psx_next_service_cycle = psx_get_cycle_count() + 4u;
              psx_irq_quiet_forget();
          },
          charge(3), kEdge, charge(1), kEdge, charge(2), kEdge}},
        {"interrupt raised between two quiet edges",
         [](CPUState&) { i_mask = 1u; },
         {charge(5), kEdge, charge(2), kEdge, [](CPUState&) { psx_irq_raise(PSX_IRQ_VBLANK, 0); },
          charge(1), kEdge, charge(4), kEdge}},
        {"mask opened by a store between two quiet edges",
         [](CPUState&) { psx_irq_raise(PSX_IRQ_VBLANK, 0); },  // pending, masked
         {charge(3), kEdge, charge(2), kEdge, [](CPUState&) { psx_write_word(0x1F801074u, 1u); },
          charge(1), kEdge, charge(2), kEdge}},
        {"software interrupt requested while masked, then unmasked by a write of SR",
         [](CPUState& c) { c.cop0[13] = 0x100u; },  // requested, SR masks it
         {charge(3), kEdge, charge(2), kEdge, [](CPUState& c) { c.cop0[12] |= 0x100u; }, charge(1),
          kEdge, charge(2), kEdge}},
        {"periodic poll after quiet edges with the batch open",
         [](CPUState&) { psx_interrupt_set_fast_maintenance(0x3FFC); },
         {charge(2), kEdge, charge(2), kEdge, charge(2), kEdge, charge(2), kEdge}},
        {"deferral off (a restored state) keeps the batch's limit",
         [](CPUState&) {
             psx_cyc_set_bb_defer(0);
             psx_next_service_cycle = psx_cycle_count + 9u;
         },
         {charge(3), kEdge, charge(3), kEdge, charge(4), kEdge, charge(3), kEdge}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EdgeSeen> seen[3];
        uint64_t clock_after_flush[3] = {0, 0, 0};
        for (int form = kTwoCalls; form <= kWarm; ++form) {
            TearDown();
            SetUp();
            arm_vector();
            c.arrange(cpu);
            polls_base = poll_record().count;
            for (const auto& step : c.steps) {
                if (step) {
                    step(cpu);
                    continue;
                }
                edge(form);
                seen[form].push_back(observe());
            }
            psx_cyc_set_bb_defer(0);
            psx_cyc_batch_flush();
            clock_after_flush[form] = psx_cycle_count;
            g_psx_cyc_batch = 0;
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(clock_after_flush[1], clock_after_flush[0]);
        EXPECT_EQ(seen[2], seen[0]) << "warm edges";
        EXPECT_EQ(clock_after_flush[2], clock_after_flush[0]) << "warm edges";
    }
}

// An escape to the scheduler loop (a thread switch, a resume, the lobby) drops the open batch: the
// charges since the last block edge are lost, those before it stay counted. Edges that carried
// the batch on must leave the clock where edges that folded it do.
TEST_F(BlockEdge, EscapeDropsOnlyTheChargesSinceTheLastEdge) {
    uint64_t counted[3] = {0, 0, 0};
    for (int form = kTwoCalls; form <= kWarm; ++form) {
        TearDown();
        SetUp();
        arm_vector();
        const uint64_t start = psx_get_cycle_count();
        guest_functions()[0x80010000u] = [this, form](CPUState*) {
            psx_cyc_set_bb_defer(1);  // inside a generated function
            psx_cyc_charge(5);
            edge(form);
            psx_cyc_charge(3);
            edge(form);
            psx_cyc_charge(2);
            psx_request_return_to_lobby();
        };
        cpu.pc = 0x80010000u;
        EXPECT_EQ(psx_scheduler_run(&cpu), 0);
        EXPECT_EQ(psx_return_to_lobby_requested(), 1);
        psx_clear_return_to_lobby();
        counted[form] = psx_get_cycle_count() - start;
    }
    EXPECT_EQ(counted[0], 8u);
    EXPECT_EQ(counted[1], counted[0]);
    EXPECT_EQ(counted[2], counted[0]) << "warm edges";
}

// A chained entry comes right after its block edge at the same clock. When that edge was quiet
// the entry's own check would find the same and is left out; after an edge that took the full
// check (here an interrupt pending while disabled) the entry checks again, and delivers once the
// interrupt may be taken.
TEST_F(BlockEdge, ChainedEntryChecksAgainOnlyAfterAnEdgeThatWasNotQuiet) {
    arm_vector();
    quiet_edges();
    psx_next_service_cycle = psx_cycle_count + 1000u;
    open_batch(6);
    edge(true);
    const int quiet_after_edge = psx_interrupt_fast_maintenance();
    psx_chain_entry_check(&cpu, kResume, psx_get_cycle_count());
    EXPECT_EQ(psx_interrupt_fast_maintenance(), quiet_after_edge);
    EXPECT_EQ(handler_calls, 0);

    raise_held_line();  // at the same clock (a step whose cycle was absorbed)
    edge(true);
    EXPECT_EQ(handler_calls, 0);
    cpu.cop0[12] = 0x401u;
    psx_chain_entry_check(&cpu, kResume, psx_get_cycle_count());
    EXPECT_EQ(handler_calls, 1);
    EXPECT_EQ(epc_seen, kResume);
    end_quiet_edges();
    psx_cyc_set_bb_defer(0);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_kept = 0;
}

// A call's edge, chain test and entry in one (psx_block_edge_chain_site) against the three steps:
// the same answer, the same dispatch ring entry (at the edge's clock) while the ring records and
// none while it does not, the same budget taken, the same interrupt checks counted and the PC
// cleared, whether the edge is quiet with the site's proof standing (the inline path while the
// ring does not record), quiet with no proof (the chain test's own lookup refuses: no code is
// loaded) or not quiet (a line pending while disabled, raised after the quiet limit was set). The
// same for a call to a leaf copied into the caller's frame, which takes no share of the budget and
// enters the leaf warm only after the inline path, when the calling block ends usual.
TEST_F(BlockEdge, AChainedCallsEdgeTestAndEntryInOneMatchTheThreeSteps) {
    constexpr uint32_t kTarget = 0x80011000u;
    struct Seen {
        int chained, warm, quiet_count;
        uint64_t now, ring_entries, ring_cycle;
        uint32_t ring_target, chain_left, pc;
        bool operator==(const Seen&) const = default;
    };
    for (const bool ring : {true, false})
        for (const bool proven : {true, false})
            for (const bool pending : {false, true}) {
                SCOPED_TRACE(std::string(ring ? "ring records, " : "no ring, ") +
                             (proven ? "proven" : "unproven") +
                             (pending ? ", line pending" : ", quiet"));
                fntrace_disp_tail(ring);  // the ring records while the debug server runs
                Seen seen[3];             // the three steps, the call's one call, a leaf's
                for (int form = 0; form < 3; ++form) {
                    fresh_chain_way();
                    ASSERT_TRUE(g_psx_chain_quiet);
                    g_psx_cyc_batch += 2u;
                    if (pending) raise_held_line();
                    cpu.pc = 0x12345678u;
                    uint64_t site = proven ? psx_code_gens() : UINT64_MAX;
                    const uint64_t seq = g_disp_tail_seq;
                    int chained, warm = 0;
                    if (form == 2) {
                        chained = psx_block_edge_chain_leaf_site(&cpu, &site, kTarget, 1, &warm);
                    } else if (form == 1) {
                        chained = psx_block_edge_chain_site(&cpu, &site, kTarget);
                    } else {
                        psx_block_edge(&cpu, kTarget);
                        chained = psx_chain_may_site(&site, kTarget);
                        if (chained) psx_chain_enter(&cpu, kTarget);
                    }
                    const DispTailEntry& last = last_ring_entry();
                    seen[form] = Seen{chained,
                                      warm,
                                      psx_interrupt_fast_maintenance(),
                                      psx_get_cycle_count(),
                                      g_disp_tail_seq - seq,
                                      last.cycle,
                                      last.target,
                                      g_psx_chain_left,
                                      cpu.pc};
                    end_quiet_edges();
                    put_back_switches();
                }
                EXPECT_EQ(seen[1].chained, proven ? 1 : 0) << "a pending line cannot be taken here";
                EXPECT_EQ(seen[1].chained, seen[0].chained);
                EXPECT_EQ(seen[1].quiet_count, seen[0].quiet_count);
                EXPECT_EQ(seen[1].now, seen[0].now);
                EXPECT_EQ(seen[1].chain_left, seen[0].chain_left);
                EXPECT_EQ(seen[1].pc, seen[0].pc);
                for (const Seen& form : seen)
                    EXPECT_EQ(form.ring_entries, ring && seen[1].chained ? 1u : 0u);
                if (seen[1].chained) {
                    EXPECT_EQ(seen[1].pc, 0u);
                    if (ring) {
                        EXPECT_EQ(seen[1].ring_target, kTarget);
                        EXPECT_EQ(seen[1].ring_cycle, seen[1].now);
                        EXPECT_EQ(seen[1].ring_cycle, seen[0].ring_cycle);
                    }
                }
                EXPECT_EQ(seen[2].chained, seen[1].chained);
                EXPECT_EQ(seen[2].warm, proven && !pending && !ring ? 1 : 0);
                EXPECT_EQ(seen[2].quiet_count, seen[1].quiet_count);
                EXPECT_EQ(seen[2].now, seen[1].now);
                if (seen[2].chained && ring) {
                    EXPECT_EQ(seen[2].ring_target, kTarget);
                    EXPECT_EQ(seen[2].ring_cycle, seen[1].ring_cycle);
                }
                EXPECT_EQ(seen[2].chain_left, seen[1].chain_left + uint32_t(seen[1].chained))
                    << "no share of the budget";
                EXPECT_EQ(seen[2].pc, seen[1].pc);
            }
    fntrace_disp_tail(0);
}

// A jr $ra's edge and its offer to a waiting caller (psx_block_edge_ret) hand the return back
// only to the continuation of the innermost call noted now, with the edge quiet; the call then
// finds the hand-back and puts the outer note back. A mark put back drops a hand-back that nobody
// took up. The return of a leaf copied into its caller's frame (psx_block_edge_leaf_ret) goes on
// there in the same cases, to the continuation the caller names, and leaves the note as it was.
// The rest of the way is the caller's test
// (ACallerGoesOnAtItsContinuationOnlyWhereTheDispatcherWouldSendItThere).
TEST_F(BlockEdge, AReturnIsHandedBackOnlyToTheContinuationNotedNow) {
    constexpr uint32_t kOuter = 0x80011008u, kInner = 0x80012010u;
    arm_vector();
    quiet_edges();
    open_chain_way();
    ASSERT_TRUE(g_psx_chain_quiet);
    auto ret = [this](uint32_t target) {
        g_psx_cyc_batch += 2u;
        return psx_block_edge_ret(&cpu, target);
    };
    auto leaf_ret = [this](uint32_t target, uint32_t cont) {
        return psx_block_edge_leaf_ret(&cpu, target, cont);
    };

    ASSERT_EQ(g_psx_ret_expect, PSX_RET_NONE);
    const uint32_t none = psx_ret_expect(kOuter);
    const uint32_t outer = psx_ret_expect(kInner);  // a call inside the outer call's callee
    EXPECT_EQ(none, PSX_RET_NONE);
    EXPECT_EQ(outer, kOuter);
    EXPECT_EQ(ret(kOuter), 0) << "not the innermost call's continuation";
    EXPECT_EQ(g_psx_ret_expect, kInner);
    EXPECT_EQ(ret(kInner), 1);
    EXPECT_EQ(cpu.pc, kInner);
    EXPECT_EQ(psx_ret_back(outer), 1);
    EXPECT_EQ(g_psx_ret_expect, kOuter);
    EXPECT_EQ(leaf_ret(kOuter, kInner), 0) << "not the leaf's continuation";
    EXPECT_EQ(leaf_ret(kInner, kInner), 1);
    EXPECT_EQ(cpu.pc, kInner);
    EXPECT_EQ(g_psx_ret_expect, kOuter) << "the caller's note stays";
    EXPECT_EQ(psx_ret_back(none), 0) << "the outer callee returned the usual way";
    EXPECT_EQ(g_psx_ret_expect, PSX_RET_NONE);

    psx_ret_expect(kOuter);
    raise_held_line();
    EXPECT_EQ(leaf_ret(kOuter, kOuter), 0);
    EXPECT_EQ(ret(kOuter), 0);
    EXPECT_EQ(g_psx_ret_expect, kOuter);

    const PsxRetMark mark = psx_ret_mark();
    g_psx_ret_expect = PSX_RET_HANDED;  // handed back, then left by an escape
    psx_ret_restore(mark);
    EXPECT_EQ(g_psx_ret_expect, kOuter);
    psx_ret_restore(PsxRetMark{PSX_RET_NONE});
    end_quiet_edges();
    put_back_switches();
}

// A caller whose callee's return was handed back (psx_ret_resume_site) goes on at its
// continuation only where the dispatcher would have sent the return straight back to game code
// and its own code is valid: the chain gate open, no stop there, no service stand-in answering
// there, and an address in RAM above the chain floor. Each such go-on counts as a chained
// transfer; a refusal leaves the continuation in cpu->pc. The proof at the site stands for all
// but the gate and the stop until the generations move.
TEST_F(BlockEdge, ACallerGoesOnAtItsContinuationOnlyWhereTheDispatcherWouldSendItThere) {
    constexpr uint32_t kCont = 0x80012010u, kOwner = 0x80012000u;
    struct Case {
        const char* name;
        uint8_t home;
        uint32_t stop, stand_in, cont;
        bool owner_valid, goes_on;
    };
    const Case cases[] = {
        {"the way open", 1, 0u, 0u, kCont, true, true},
        {"the gate closed", 0, 0u, 0u, kCont, true, false},
        {"a stop there", 1, kCont, 0u, kCont, true, false},
        {"a stand-in answers there", 1, 0u, kCont, kCont, true, false},
        {"below the chain floor", 1, 0u, 0u, 0x80001000u, true, false},
        {"outside RAM", 1, 0u, 0u, 0xBFC01000u, true, false},
        {"the caller's code not valid", 1, 0u, 0u, kCont, false, false},
    };
    const auto way = [](uint8_t home, uint32_t stop) {
        g_psx_chain_home = home;
        g_psx_chain_stop = stop;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_chain_way();
        ASSERT_TRUE(PSX_CHAIN_GATE_OPEN());
        psx_vsync_query_hle_configure(c.stand_in, 0u, 0u, 0u, 0u);
        static const int kEntry = 0;
        if (c.owner_valid) remember_entry(kOwner, &kEntry, false);
        way(c.home, c.stop);
        cpu.pc = c.cont;  // as the callee's return left it
        const uint64_t taken = g_psx_chain_taken;
        uint64_t site = UINT64_MAX;
        EXPECT_EQ(psx_ret_resume_site(&site, c.cont, kOwner), c.goes_on ? 1 : 0);
        EXPECT_EQ(g_psx_chain_taken, taken + (c.goes_on ? 1u : 0u));
        EXPECT_EQ(cpu.pc, c.cont);
        if (c.goes_on) {
            EXPECT_EQ(site, psx_code_gens()) << "the proof is remembered";
            way(0, 0u);
            EXPECT_EQ(psx_ret_resume_site(&site, c.cont, kOwner), 0)
                << "the gate is tested again with the proof standing";
            way(1, c.cont);
            EXPECT_EQ(psx_ret_resume_site(&site, c.cont, kOwner), 0) << "and the stop";
            way(1, 0u);
            EXPECT_EQ(psx_ret_resume_site(&site, c.cont, kOwner), 1);
        } else {
            EXPECT_EQ(site, UINT64_MAX) << "a refusal is not remembered";
        }
        psx_vsync_query_hle_configure(0u, 0u, 0u, 0u, 0u);
        *psx_valid_entry_slot(kOwner) = PsxValidEntrySlot{};
        end_quiet_edges();
        put_back_switches();
    }
}

// A return that is not handed back goes on as an indirect transfer, which runs right after the
// return's block edge. When that edge was quiet the entry's check would find the same and is left
// out, whatever an earlier edge noted (here a full one, before the edge that armed the quiet
// limit); the dispatch ring entry holds the clock as it stands.
TEST_F(BlockEdge, AnIndirectTransferAfterAReturnNotHandedBackChecksNoMoreThanItsEdge) {
    constexpr uint32_t kTarget = 0x80011000u;
    static int entered;
    static const PsxChainEntry kEntry = {kTarget, 0u, 0u, 0u, [](CPUState*) { ++entered; }};
    fntrace_disp_tail(1);
    for (const bool leaf : {false, true}) {
        SCOPED_TRACE(leaf ? "a leaf's return" : "a return");
        fresh_chain_way();
        raise_held_line();
        psx_block_edge(&cpu, kResume);        // the full way
        psx_write_word(0x1F801070, 0u);       // acknowledged
        psx_block_edge_local(&cpu, kResume);  // quiet again: the limit is armed
        PsxValidEntrySlot* slot = remember_entry(kTarget, &kEntry, true);
        g_psx_cyc_batch += 2u;
        const int handed = leaf ? psx_block_edge_leaf_ret(&cpu, kTarget, kTarget + 8u)
                                : psx_block_edge_ret(&cpu, kTarget);
        ASSERT_EQ(handed, 0) << "no caller waits for this return";
        const int checks = psx_interrupt_fast_maintenance();
        const void* entry = psx_chain_may_indirect(&cpu, kTarget);
        ASSERT_EQ(entry, &kEntry);
        entered = 0;
        psx_chain_run_indirect(&cpu, kTarget, entry);
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(psx_interrupt_fast_maintenance(), checks) << "no check besides the edge's";
        const DispTailEntry& last = last_ring_entry();
        EXPECT_EQ(last.target, kTarget);
        EXPECT_EQ(last.cycle, psx_get_cycle_count());
        *slot = PsxValidEntrySlot{};
        end_quiet_edges();
        put_back_switches();
    }
    fntrace_disp_tail(0);
}

// An indirect transfer's edge and chain test in one (psx_block_edge_indirect, then
// psx_chain_run_indirect_after) against the edge on its own and the chain test after it: the same
// entry run, the same interrupt checks counted, the same clock, the same dispatch ring entries and
// the same PC, whether the edge takes its quiet path inline, is quiet out of line (just after a
// full edge, before the quiet limit is armed again) or not quiet (a line pending while disabled).
TEST_F(BlockEdge, AnIndirectTransfersEdgeAndChainTestInOneMatchTheSteps) {
    constexpr uint32_t kTarget = 0x80011000u;
    static int entered;
    static const PsxChainEntry kEntry = {kTarget, 0u, 0u, 0u, [](CPUState*) { ++entered; }};
    struct Seen {
        int entered, checks;
        uint64_t now, ring_entries;
        uint32_t pc, i_stat;
        bool operator==(const Seen&) const = default;
    };
    enum Edge { kInline, kOutOfLine, kPending };
    fntrace_disp_tail(1);
    for (const Edge edge_kind : {kInline, kOutOfLine, kPending}) {
        SCOPED_TRACE(edge_kind == kInline      ? "inline"
                     : edge_kind == kOutOfLine ? "out of line"
                                               : "line pending");
        Seen seen[2];  // the steps, the one call
        for (int form = 0; form < 2; ++form) {
            fresh_chain_way();
            if (edge_kind != kInline) raise_held_line();
            if (edge_kind == kOutOfLine) {
                psx_block_edge(&cpu, kResume);   // the full way: the quiet limit goes
                psx_write_word(0x1F801070, 0u);  // acknowledged
            }
            PsxValidEntrySlot* slot = remember_entry(kTarget, &kEntry, true);
            g_psx_cyc_batch += 2u;
            cpu.pc = 0x12345678u;
            entered = 0;
            const uint64_t seq = g_disp_tail_seq;
            const int checks = psx_interrupt_fast_maintenance();
            if (form == 1) {
                int quiet = -1;
                const void* entry = psx_block_edge_indirect(&cpu, kTarget, &quiet);
                ASSERT_EQ(entry, &kEntry);
                EXPECT_EQ(quiet, edge_kind == kPending ? 0 : 1);
                psx_chain_run_indirect_after(&cpu, kTarget, entry, quiet);
            } else {
                psx_block_edge(&cpu, kTarget);
                const void* entry = psx_chain_may_indirect(&cpu, kTarget);
                ASSERT_EQ(entry, &kEntry);
                psx_chain_run_indirect(&cpu, kTarget, entry);
            }
            seen[form] = Seen{entered,
                              psx_interrupt_fast_maintenance() - checks,
                              psx_get_cycle_count(),
                              g_disp_tail_seq - seq,
                              cpu.pc,
                              i_stat};
            *slot = PsxValidEntrySlot{};
            end_quiet_edges();
            put_back_switches();
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[1].entered, 1);
        EXPECT_EQ(seen[1].ring_entries, 1u) << "the ring records the transfer";
    }
    fntrace_disp_tail(0);
}

struct MuldivCase {
    const char* name;
    std::function<void(CPUState&)> arrange;
    uint32_t latency;
    std::function<void()> between;  // guest time passing between the set and the stall
};

// The clock as the guest reads it and as an escape would leave it (the carried part of the batch
// counted, the rest dropped): where the batch is held does not matter otherwise.
struct MuldivSeen {
    uint64_t ready_after_set, escape_after_set, ready_after_stall, clock, escape_clock,
        next_service;
    uint32_t local, delay, i_stat;
    bool operator==(const MuldivSeen&) const = default;
};

void PrintTo(const MuldivSeen& s, std::ostream* os) {
    *os << "ready_after_set=" << s.ready_after_set << " escape_after_set=" << s.escape_after_set
        << " ready_after_stall=" << s.ready_after_stall << " clock=" << s.clock
        << " escape_clock=" << s.escape_clock << " next_service=" << s.next_service
        << " local=" << s.local << " delay=" << unsigned(s.delay) << " i_stat=" << s.i_stat;
}

TEST_F(BlockEdge, MuldivSetAndStallMatchTheCalls) {
    const auto grow = [](uint32_t n) { return [n] { g_psx_cyc_batch += n; }; };
    const MuldivCase cases[] = {
        {"ready by the read", [](CPUState&) { open_batch(4); }, 5u, grow(9)},
        {"one cycle outstanding is absorbed", [](CPUState&) {}, 9u, grow(8)},
        {"stall with the batch open", [](CPUState&) { open_batch(6); }, 37u, grow(4)},
        {"stall eats into a pending load delay",
         [](CPUState& c) {
             c.ld_cur = 3;
             c.ld_delay[3] = 2;
         },
         37u, grow(10)},
        {"stall shorter than the load delay",
         [](CPUState& c) {
             c.ld_cur = 3;
             c.ld_delay[3] = 30;
         },
         37u, grow(10)},
        {"set's fold reaches the VBlank",
         [](CPUState&) {
             i_mask = 1u;
             interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 6u);
             psx_next_service_cycle = psx_cycle_count + 6u;
             open_batch(6);
         },
         37u, grow(2)},
        {"stall reaches the VBlank",
         [](CPUState&) {
             i_mask = 1u;
             interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 20u);
             psx_next_service_cycle = psx_cycle_count + 20u;
         },
         37u, grow(3)},
        {"armed local accumulator",
         [this](CPUState&) {
             local_acc = 7u;
             psx_cyc_set_local_acc(&local_acc);
             open_batch(2);
         },
         37u, [this] { local_acc += 4u; }},
        {"conservative stepping",
         [](CPUState&) {
             g_event_step_conservative = 1;
             open_batch(2);
         },
         37u, grow(5)},
        {"device service running",
         [](CPUState&) {
             psx_in_device_service = 1;
             psx_next_service_cycle = psx_cycle_count;
             open_batch(2);
         },
         37u, grow(5)},
    };
    for (const MuldivCase& c : cases) {
        SCOPED_TRACE(c.name);
        MuldivSeen seen[2];
        for (int inline_form = 0; inline_form < 2; ++inline_form) {
            TearDown();
            SetUp();
            arm_vector();
            c.arrange(cpu);
            MuldivSeen& s = seen[inline_form];
            if (inline_form)
                psx_muldiv_set(&cpu, c.latency);
            else
                (psx_muldiv_set)(&cpu, c.latency);
            s.ready_after_set = cpu.muldiv_ready_cycle;
            s.escape_after_set = psx_cycle_count + g_psx_cyc_batch_kept;
            c.between();
            if (inline_form)
                psx_muldiv_stall(&cpu);
            else
                (psx_muldiv_stall)(&cpu);
            s.ready_after_stall = cpu.muldiv_ready_cycle;
            s.clock = psx_get_cycle_count();
            s.escape_clock = psx_cycle_count + g_psx_cyc_batch_kept;
            s.next_service = psx_next_service_cycle;
            s.local = local_acc;
            s.delay = cpu.ld_delay[cpu.ld_cur & 31u];
            s.i_stat = i_stat;
            psx_cyc_set_local_acc(nullptr);
            psx_cyc_set_bb_defer(0);
            psx_in_device_service = 0;
            g_event_step_conservative = 0;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_kept = 0;
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

}  // namespace
