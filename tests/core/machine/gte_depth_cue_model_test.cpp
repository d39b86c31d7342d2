// The depth-cueing commands on random operands over the whole register range, against a model
// of the console written here from the hardware description: the far-colour difference goes
// through the 32-bit MAC before it is shifted and saturated, so far colours of 2^19 or more
// wrap there.
#include <random>

#include "gte_fixture.h"

namespace {

// Recomputes each depth-cueing command in plain integer arithmetic and compares MAC, IR, the
// colour FIFO and FLAG with the emulated GTE after both ran on the same random registers. A lit
// command goes through transform_light, colour_light, cue_ir and push, and each stage hands its
// result on in ir and mac, so the order is fixed. FLAG bits collect over the whole command,
// including those from intermediate values that are later overwritten. Rows are numbered 1 to 3,
// as in the register names, while ir[0] holds the blend factor.
struct CueModel {
    int16_t llm[9], lcm[9];
    int32_t bk[3], fc[3];
    int16_t v[3][3];
    uint32_t rgbc;
    // Entry 0 is the oldest colour and entry 2 the newest.
    uint32_t fifo[3];
    int16_t ir[4];
    int32_t mac[4];
    uint32_t flag = 0;
    // Holds the shift count itself, 0 or 12, not the command bit.
    int sf = 0;
    bool lm = false;

    // Checks a sum against the signed 44-bit range and wraps it there. Row 1 sets bit 30 when too
    // large and bit 27 when too small. A sum of exactly 2^43 sets the first and comes back as
    // -2^43.
    int64_t acc44(int64_t x, int row) {
        if (x > (int64_t(1) << 43) - 1) flag |= 0x80000000u >> row;
        if (x < -(int64_t(1) << 43)) flag |= 0x10000000u >> row;
        return (x << 20) >> 20;
    }
    int16_t sat_ir(int64_t x, int row, bool low0) {
        const int64_t lo = low0 ? 0 : -32768;
        if (x < lo || x > 32767) flag |= 0x2000000u >> row;
        return static_cast<int16_t>(x < lo ? lo : x > 32767 ? 32767 : x);
    }
    // IR is saturated from the MAC after its cut to 32 bits, not from the wider sum, so a wrapped
    // MAC also decides the IR value.
    void store(int row, int64_t x) {
        mac[row] = static_cast<int32_t>(static_cast<uint32_t>(x >> sf));
        ir[row] = sat_ir(mac[row], row, lm);
    }
    int64_t byte(uint32_t w, int row) const { return (w >> (8 * row - 8)) & 0xFF; }

    void transform_light(int vi) {
        for (int r = 1; r <= 3; ++r) {
            int64_t x = 0;
            // Three products of at most 2^30 each stay far below 2^43, so no overflow check is
            // needed here.
            for (int k = 0; k < 3; ++k) x += int64_t(llm[3 * r - 3 + k]) * v[vi][k];
            store(r, x);
        }
    }
    void colour_light() {
        // The inputs are copied first because store overwrites ir[r] while later rows still need
        // the old values.
        const int64_t i1 = ir[1], i2 = ir[2], i3 = ir[3];
        for (int r = 1; r <= 3; ++r) {
            int64_t x = acc44(int64_t(bk[r - 1]) << 12, r);
            // Each addition is checked and wrapped separately, so a partial sum can raise a flag
            // even if the final sum fits. Changing the order of the terms would change FLAG.
            x = acc44(x + lcm[3 * r - 3] * i1, r);
            x = acc44(x + lcm[3 * r - 2] * i2, r);
            x = acc44(x + lcm[3 * r - 1] * i3, r);
            store(r, x);
        }
    }
    void cue(const int64_t in[3]) {
        for (int r = 1; r <= 3; ++r) {
            const int64_t diff = acc44((int64_t(fc[r - 1]) << 12) - in[r - 1], r);
            // With a far colour of 2^19 and a zero input, the difference is 2^31 and becomes -2^31
            // here. Shifted by 12 it is -2^19, so IR saturates to -32768 instead of 32767.
            const int32_t in_mac = static_cast<int32_t>(static_cast<uint32_t>(diff));
            // This intermediate clamp ignores lm and allows negative values; lm applies only in
            // the store that follows.
            ir[r] = sat_ir(in_mac >> sf, r, false);
            store(r, in[r - 1] + int64_t(ir[r]) * ir[0]);
        }
    }
    void cue_ir() {
        // The product is formed before the shift. Colour 0x80 times IR 0x1000, shifted by 4, gives
        // 0x800000, the same scale as in cue_colour. The array is complete before cue starts to
        // overwrite ir.
        const int64_t in[3] = {byte(rgbc, 1) * ir[1] << 4, byte(rgbc, 2) * ir[2] << 4,
                               byte(rgbc, 3) * ir[3] << 4};
        cue(in);
    }
    void cue_colour(uint32_t c) {
        const int64_t in[3] = {byte(c, 1) << 16, byte(c, 2) << 16, byte(c, 3) << 16};
        cue(in);
    }
    void push() {
        uint32_t out = rgbc & 0xFF000000u;
        for (int r = 1; r <= 3; ++r) {
            int32_t x = mac[r] >> 4;
            // Clamping a colour sets bit 21, 20 or 19 for rows 1 to 3. The top byte of the result
            // comes from rgbc, even when the colour came from the FIFO.
            if (x < 0 || x > 255) flag |= 0x400000u >> r;
            x = x < 0 ? 0 : x > 255 ? 255 : x;
            out |= uint32_t(x) << (8 * r - 8);
        }
        fifo[0] = fifo[1];
        fifo[1] = fifo[2];
        fifo[2] = out;
    }
    void ncd(int vi) {
        transform_light(vi);
        colour_light();
        cue_ir();
        push();
    }

    void run(uint32_t op) {
        flag = 0;
        switch (op) {
        case 0x10:  // DPCS
            cue_colour(rgbc);
            push();
            break;
        case 0x11: {  // INTPL
            const int64_t in[3] = {int64_t(ir[1]) << 12, int64_t(ir[2]) << 12,
                                   int64_t(ir[3]) << 12};
            cue(in);
            push();
            break;
        }
        case 0x13:  // NCDS
            ncd(0);
            break;
        case 0x14:  // CDP
            colour_light();
            cue_ir();
            push();
            break;
        case 0x16:  // NCDT
            for (int i = 0; i < 3; ++i) ncd(i);
            break;
        case 0x29:  // DPCL
            cue_ir();
            push();
            break;
        case 0x2A:  // DPCT
            for (int i = 0; i < 3; ++i) {
                // Each push moves the FIFO down, so entry 0 is the next original colour in every
                // pass, and after three passes all three are replaced.
                cue_colour(fifo[0]);
                push();
            }
            break;
        }
        // The summary bit leaves out bits 19 to 22, so a clamped colour or a saturated IR3 alone
        // does not set it.
        if (flag & 0x7F87E000u) flag |= 0x80000000u;
    }
};

class GteDepthCueModel : public GteFixture, public testing::WithParamInterface<uint32_t> {};

int16_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

TEST_P(GteDepthCueModel, MatchesTheConsoleModelOnRandomOperands) {
    const uint32_t op = GetParam();
    // The seed depends on the command, so each one gets its own sequence and a failing trial can
    // be repeated.
    std::mt19937 rng(0x5EED0000u + op);
    int large_far_colours = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        CueModel m;
        // Every other trial keeps the far colour small so both regimes are covered.
        for (int i = 0; i < 5; ++i) c()[8 + i] = rng();
        for (int i = 0; i < 5; ++i) c()[16 + i] = rng();
        for (int i = 0; i < 3; ++i) c()[13 + i] = rng();
        for (int i = 0; i < 3; ++i) c()[21 + i] = (trial & 1) ? rng() : rng() % 0x2000u;
        for (int i = 0; i < 6; ++i) d()[i] = rng();
        d()[6] = rng();
        // The IR values are 16 bits wide and are written sign-extended to the full register.
        for (int i = 0; i < 4; ++i) d()[8 + i] = static_cast<uint32_t>(int32_t(lo16(rng())));
        for (int i = 0; i < 3; ++i) d()[20 + i] = rng();
        c()[31] = 0;

        // The matrices are packed two elements to a word, low half first, row by row. The ninth
        // stands alone in the fifth word.
        for (int i = 0; i < 9; ++i) {
            const uint32_t w = c()[8 + i / 2];
            m.llm[i] = (i == 8) ? lo16(c()[12]) : (i & 1) ? hi16(w) : lo16(w);
            const uint32_t u = c()[16 + i / 2];
            m.lcm[i] = (i == 8) ? lo16(c()[20]) : (i & 1) ? hi16(u) : lo16(u);
        }
        for (int i = 0; i < 3; ++i) {
            m.bk[i] = static_cast<int32_t>(c()[13 + i]);
            m.fc[i] = static_cast<int32_t>(c()[21 + i]);
            m.v[i][0] = lo16(d()[2 * i]);
            m.v[i][1] = hi16(d()[2 * i]);
            m.v[i][2] = lo16(d()[2 * i + 1]);
            m.fifo[i] = d()[20 + i];
            if (m.fc[i] >= (1 << 19) || m.fc[i] < -(1 << 19)) ++large_far_colours;
        }
        m.rgbc = d()[6];
        // The model must take its operands before the command runs, because the command overwrites
        // IR and the FIFO.
        for (int i = 0; i < 4; ++i) m.ir[i] = lo16(d()[8 + i]);
        m.sf = (rng() & 1) ? 12 : 0;
        m.lm = (rng() & 1) != 0;

        const uint32_t command = op | (m.sf ? kSF : 0u) | (m.lm ? kLM : 0u);
        run(command);
        // The model gets the bare opcode, as it already holds the shift and lm in its fields.
        m.run(op);

        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " command 0x" << std::hex << command);
        for (int r = 1; r <= 3; ++r) {
            ASSERT_EQ(mac(r), m.mac[r]) << "MAC" << r;
            ASSERT_EQ(ir(r), m.ir[r]) << "IR" << r;
        }
        for (int i = 0; i < 3; ++i) ASSERT_EQ(d()[20 + i], m.fifo[i]) << "RGB" << i;
        ASSERT_EQ(flag(), m.flag);
    }
    // The 2000 odd trials give 6000 far-colour components, nearly all of them large, so a count
    // this low would mean the operand setup had changed.
    EXPECT_GT(large_far_colours, 1000) << "the wrapping regime was exercised";
}

struct CueCommand {
    uint32_t op;
    const char* name;
};
// A command added to the instantiation below needs an entry here too. Without one its test is
// named "op", and two such names would clash.
constexpr CueCommand kCueCommands[] = {{0x10, "DPCS"}, {0x11, "INTPL"}, {0x13, "NCDS"},
                                       {0x14, "CDP"},  {0x16, "NCDT"},  {0x29, "DPCL"},
                                       {0x2A, "DPCT"}};

std::string cue_command_name(const testing::TestParamInfo<uint32_t>& info) {
    for (const CueCommand& c : kCueCommands)
        if (c.op == info.param) return c.name;
    return "op";
}

INSTANTIATE_TEST_SUITE_P(Commands, GteDepthCueModel,
                         testing::Values(0x10u, 0x11u, 0x13u, 0x14u, 0x16u, 0x29u, 0x2Au),
                         cue_command_name);

}  // namespace
