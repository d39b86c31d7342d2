// XA-ADPCM: a small encoder builds sectors from known samples; their decode must reproduce the
// encoder's own reconstruction bit for bit and stay close to the source. Then the parameter-byte
// corner cases, resampling, the volume matrix, and whole streams read through the drive (filter,
// mute, channel switches, end of file with INT4 and auto-pause).
#include <cmath>
#include <map>

#include "audio_trace.h"
#include "cdrom_test_util.h"

using namespace cdrom_test;

namespace {

const int kPos[4] = {0, 60, 115, 98};
const int kNeg[4] = {0, 0, -52, -55};

int16_t clamp16(int v) { return int16_t(std::min(32767, std::max(-32768, v))); }

// Encodes one sound unit of 28 samples: picks the filter and range with the least error,
// simulating the decoder exactly, and returns the parameter byte; writes nibbles and the decoded
// samples.
uint8_t encode_unit(const int16_t* src, int stride, int hist[2], uint8_t nibbles[28],
                    int16_t recon[28]) {
    long best_err = -1;
    uint8_t best_param = 0;
    uint8_t best_nib[28];
    int16_t best_rec[28];
    int best_hist[2] = {0, 0};
    for (int f = 0; f < 4; ++f) {
        for (int range = 0; range <= 12; ++range) {
            const int shift = 12 - range;
            int s1 = hist[0], s2 = hist[1];
            long err = 0;
            uint8_t nib[28];
            int16_t rec[28];
            for (int i = 0; i < 28; ++i) {
                const int pred = (s1 * kPos[f] + s2 * kNeg[f] + 32) >> 6;
                const int x = src[i * stride];
                const double q = double(x - pred) / double(1 << shift);
                int n = int(std::lround(q));
                n = std::min(7, std::max(-8, n));
                const int16_t y = clamp16(n * (1 << shift) + pred);
                err += long(x - y) * long(x - y);
                nib[i] = uint8_t(n & 0xF);
                rec[i] = y;
                s2 = s1;
                s1 = y;
            }
            if (best_err < 0 || err < best_err) {
                best_err = err;
                best_param = uint8_t(f << 4 | range);
                std::memcpy(best_nib, nib, 28);
                std::memcpy(best_rec, rec, sizeof rec);
                best_hist[0] = s1;
                best_hist[1] = s2;
            }
        }
    }
    std::memcpy(nibbles, best_nib, 28);
    std::memcpy(recon, best_rec, sizeof best_rec);
    hist[0] = best_hist[0];
    hist[1] = best_hist[1];
    return best_param;
}

// Encodes a sector's sound data (18 groups at frame byte 24) from interleaved stereo frames
// (stereo: 2016 frames; mono: 4032 samples taken from the left channel). Returns the encoder's
// reconstruction as interleaved stereo frames.
struct XaEncoder {
    bool stereo;
    int hist_l[2] = {0, 0};
    int hist_r[2] = {0, 0};

    std::vector<int16_t> encode(const std::vector<int16_t>& src, uint8_t* frame) {
        const int frames = stereo ? 2016 : 4032;
        std::vector<int16_t> recon(size_t(frames) * 2);
        int at = 0;
        for (int g = 0; g < 18; ++g) {
            uint8_t* group = frame + 24 + g * 128;
            std::memset(group, 0, 128);
            const int units = stereo ? 4 : 8;
            for (int u = 0; u < units; ++u) {
                uint8_t nib[28];
                int16_t rec[28];
                if (stereo) {
                    uint8_t nib_r[28];
                    int16_t rec_r[28];
                    group[4 + 2 * u] = encode_unit(&src[size_t(at) * 2], 2, hist_l, nib, rec);
                    group[5 + 2 * u] =
                        encode_unit(&src[size_t(at) * 2 + 1], 2, hist_r, nib_r, rec_r);
                    for (int w = 0; w < 28; ++w) {
                        group[16 + w * 4 + u] = uint8_t(nib[w] | nib_r[w] << 4);
                        recon[size_t(at + w) * 2] = rec[w];
                        recon[size_t(at + w) * 2 + 1] = rec_r[w];
                    }
                } else {
                    group[4 + u] = encode_unit(&src[size_t(at) * 2], 2, hist_l, nib, rec);
                    for (int w = 0; w < 28; ++w) {
                        group[16 + w * 4 + u / 2] |= uint8_t((u & 1) ? nib[w] << 4 : nib[w]);
                        recon[size_t(at + w) * 2] = rec[w];
                        recon[size_t(at + w) * 2 + 1] = rec[w];
                    }
                }
                at += 28;
            }
            for (int i = 0; i < 4; ++i) {  // the header's copies of the parameter bytes
                group[i] = group[4 + i];
                group[12 + i] = group[8 + i];
            }
        }
        return recon;
    }
};

std::vector<int16_t> tone(int frames, double phase0, bool stereo) {
    std::vector<int16_t> s(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = phase0 + i;
        s[size_t(i) * 2] = int16_t(9000 * std::sin(t * 0.031) + 3000 * std::sin(t * 0.173));
        s[size_t(i) * 2 + 1] = stereo ? int16_t(7000 * std::cos(t * 0.047)) : s[size_t(i) * 2];
    }
    return s;
}

// The resampler written out independently: linear steps from `rate` to 44100 Hz.
std::vector<int16_t> resample_ref(const std::vector<int16_t>& in, int rate) {
    const int n = int(in.size() / 2);
    std::vector<int16_t> out;
    long long phase = 0;
    int i = 0;
    while (int(out.size() / 2) < 9408) {
        const int j = std::min(i + 1, n - 1);
        for (int c = 0; c < 2; ++c) {
            const int cur = in[size_t(i) * 2 + c], nxt = in[size_t(j) * 2 + c];
            out.push_back(int16_t(cur + (long long)(nxt - cur) * phase / 44100));
        }
        phase += rate;
        if (phase >= 44100) {
            phase -= 44100;
            if (++i >= n) break;
        }
    }
    return out;
}

constexpr uint8_t kAudio = 0x64;     // real-time, form 2, audio
constexpr uint8_t kAudioEof = 0xE4;  // the same with end of file

}  // namespace

TEST(CdromXa, DecodeReproducesTheEncoderAndTheSource) {
    for (bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        XaEncoder enc{stereo};
        uint8_t frame[2352] = {};
        int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
        for (int sector = 0; sector < 2; ++sector) {
            const int frames = stereo ? 2016 : 4032;
            const std::vector<int16_t> src = tone(frames, sector * frames, stereo);
            const std::vector<int16_t> recon = enc.encode(src, frame);
            std::vector<int16_t> out(size_t(CDROM_XA_MAX_DECODED) * 2);
            ASSERT_EQ(cdrom_xa_decode_sector(frame, stereo, hl, hr, out.data()), frames);
            out.resize(size_t(frames) * 2);
            EXPECT_EQ(out, recon) << "sector " << sector;
            // 4-bit ADPCM of a smooth tone keeps well over 30 dB of signal to error.
            double signal = 0, noise = 0;
            for (size_t i = 0; i < src.size(); ++i) {
                signal += double(src[i]) * src[i];
                noise += double(src[i] - out[i]) * (src[i] - out[i]);
            }
            EXPECT_GT(signal, 1000.0 * noise) << "sector " << sector;
            EXPECT_EQ(hl[0], enc.hist_l[0]);
            EXPECT_EQ(hl[1], enc.hist_l[1]);
            EXPECT_EQ(hr[0], stereo ? enc.hist_r[0] : enc.hist_l[0]);
        }
    }
}

TEST(CdromXa, ParameterByteCorners) {
    // One mono unit with nibbles 7, -8, 1...: ranges 13-15 decode with shift 0, and filter 4 is
    // filter 0 (no prediction), whatever the history.
    struct Case {
        uint8_t param;
        int32_t hist0;
        int16_t first, second;
    } cases[] = {
        {0x0C, 0, 7, -8},  // range 12: shift 0
        {0x0D, 0, 7, -8},  // range 13: shift 0, not negative
        {0x0F, 0, 7, -8},  // range 15
        {0x00, 0, 7 * 4096, -8 * 4096},
        {0x4C, 1000, 7, -8},  // filter 4 = filter 0
        {0x1C, 1000, 7 + ((1000 * 60 + 32) >> 6),
         -8 + (((7 + ((1000 * 60 + 32) >> 6)) * 60 + 32) >> 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.param));
        uint8_t frame[2352] = {};
        frame[24 + 4] = c.param;
        frame[24 + 16 + 0] = 0x07;  // word 0, unit 0: 7
        frame[24 + 16 + 4] = 0x08;  // word 1: -8
        int32_t hl[2] = {c.hist0, 0}, hr[2] = {0, 0};
        std::vector<int16_t> out(size_t(CDROM_XA_MAX_DECODED) * 2);
        cdrom_xa_decode_sector(frame, 0, hl, hr, out.data());
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[2], c.second);
        EXPECT_EQ(out[1], out[0]);
    }
}

TEST(CdromXa, ResamplingCountsAndValues) {
    struct Case {
        int frames, rate, expected;
    } cases[] = {
        {2016, 37800, 2352}, {2016, 18900, 4704}, {4032, 37800, 4704}, {4032, 18900, 9408}};
    std::vector<int16_t> out(size_t(CDROM_XA_MAX_RESAMPLED) * 2);
    for (const Case& c : cases) {
        std::vector<int16_t> in(size_t(c.frames) * 2);
        for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i / 2) * 5 - 9000 + (i & 1) * 3);
        const int n = cdrom_xa_resample(in.data(), c.frames, c.rate, out.data());
        EXPECT_EQ(n, c.expected);
        out.resize(size_t(n) * 2);
        EXPECT_EQ(out, resample_ref(in, c.rate));
        out.resize(size_t(CDROM_XA_MAX_RESAMPLED) * 2);
    }
    // A ramp: the second output frame at 37800 Hz lies 37800/44100 of the way to the next input.
    const int16_t ramp[4] = {0, 0, 4410, -4410};
    int16_t two[2 * 4];
    ASSERT_EQ(cdrom_xa_resample(ramp, 2, 37800, two), 3);
    EXPECT_EQ(two[2], 3780);
    EXPECT_EQ(two[3], -3780);
}

TEST(CdromXa, VolumeMatrix) {
    struct Case {
        uint8_t vol[4];
        int16_t in_l, in_r, out_l, out_r;
    } cases[] = {
        {{0x80, 0, 0, 0x80}, 1000, -1000, 1000, -1000},
        {{0x40, 0x40, 0x40, 0x40}, 1000, -1000, 0, 0},
        {{0xFF, 0, 0, 0xFF}, 30000, -30000, 32767, -32768},
        {{0, 0x80, 0x80, 0}, 1234, -99, -99, 1234},
        {{0x40, 0, 0, 0x40}, -3, 3, -2, 1},  // each product shifted on its own, arithmetically
    };
    for (const Case& c : cases) {
        int16_t f[2] = {c.in_l, c.in_r};
        cdrom_apply_volume_matrix(f, 1, c.vol);
        EXPECT_EQ(f[0], c.out_l);
        EXPECT_EQ(f[1], c.out_r);
    }
}

namespace {

// A disc whose LBAs 20.. hold XA sectors (file 1; channels from `channels`, stereo 37800 Hz)
// encoded from tones, and data sectors elsewhere. Keeps each channel's expected output.
struct XaDisc {
    FixtureDisc disc;
    std::map<int32_t, std::vector<int16_t>> recon;  // per LBA, the encoder's reconstruction
    std::map<int32_t, Bytes> frames;                // per LBA, the raw frame
};

// What a decoder that starts the sector from zero history produces.
std::vector<int16_t> decode_fresh(const Bytes& frame, bool stereo) {
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    std::vector<int16_t> out(size_t(CDROM_XA_MAX_DECODED) * 2);
    out.resize(size_t(cdrom_xa_decode_sector(frame.data(), stereo, hl, hr, out.data())) * 2);
    return out;
}

XaDisc make_xa_disc(const TempDir& dir, const std::vector<int>& channels, uint8_t coding,
                    int eof_at) {
    XaDisc x;
    std::map<int, XaEncoder> enc;
    std::map<int32_t, DataSector> sectors;
    for (size_t k = 0; k < channels.size(); ++k) {
        const int32_t lba = 20 + int32_t(k);
        const int ch = channels[k];
        if (ch < 0) continue;
        const bool stereo = coding & 1;
        auto it = enc.emplace(ch, XaEncoder{stereo}).first;
        uint8_t frame[2352] = {};
        const int frames = stereo ? 2016 : 4032;
        const std::vector<int16_t> src = tone(frames, k * frames + ch * 500, stereo);
        x.recon[lba] = it->second.encode(src, frame);
        x.frames[lba] = Bytes(frame, frame + 2352);
        DataSector ds;
        ds.file = 1;
        ds.channel = uint8_t(ch);
        ds.submode = int(k) == eof_at ? kAudioEof : kAudio;
        ds.coding = coding;
        ds.payload.assign(frame + 24, frame + 24 + 2328);
        sectors[lba] = ds;
    }
    x.disc = make_fixture_disc(dir, 60, [&](int32_t lba) {
        auto it = sectors.find(lba);
        return it != sectors.end() ? it->second : DataSector{};
    });
    return x;
}

void xa_read(Drive& d, uint8_t mode, uint8_t file, uint8_t channel, bool mute = false) {
    uint8_t type = 0;
    d.exchange(0x0D, {file, channel}, &type);
    d.exchange(0x0E, {mode}, &type);
    if (mute) d.exchange(0x0B, {}, &type);
    d.exchange(0x02, {0x00, 0x02, 0x20}, &type);  // LBA 20
    d.exchange(0x1B, {}, &type);
}

std::vector<int16_t> concat(const std::vector<std::vector<int16_t>>& parts) {
    std::vector<int16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(CdromXa, FilteredStreamReachesTheSpuAndEndsWithInt4) {
    cdrom_trace_set_enabled(1);  // the skips are read back from the trace ring
    TempDir dir;
    const XaDisc x = make_xa_disc(dir, {0, 1, 0, 1, 0}, 0x01, 4);
    Drive d(x.disc.cue.c_str());
    xa_read(d, 0xCA, 1, 0);  // double speed, XA, filter, auto-pause
    std::vector<uint8_t> types;
    d.run(8 * 225792 + 500000, [&](uint64_t) {
        types.push_back(d.irq_type());
        d.response();
        d.ack();
        return true;
    });
    // No INT1 for audio sectors; the end of file raises INT4 and auto-pause stops the read.
    EXPECT_EQ(types, std::vector<uint8_t>{4});
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(snap.reading, 0);
    const std::vector<int16_t> got = pop_cd_audio();
    const std::vector<int16_t> want =
        concat({resample_ref(x.recon.at(20), 37800), resample_ref(x.recon.at(22), 37800),
                resample_ref(x.recon.at(24), 37800)});
    ASSERT_EQ(got.size(), size_t(3 * 2352 * 2));
    EXPECT_EQ(got, want);
    // The filtered-out channel left xa_skip entries in the trace.
    const CdromTraceEntry* tr = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&tr);
    int skips = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (tr[i].kind == 0x61 && tr[i].value == (1u << 16 | 1u << 8 | 1u)) ++skips;
    EXPECT_EQ(skips, 2);
}

TEST(CdromXa, ChannelSwitchRestartsTheHistory) {
    TempDir dir;
    const XaDisc x = make_xa_disc(dir, {0, 0, 1, 0}, 0x01, -1);
    Drive d(x.disc.cue.c_str());
    xa_read(d, 0xC0, 0, 0);  // no filter: every channel plays
    d.run(4 * 225792 + 460000);
    const std::vector<int16_t> got = pop_cd_audio();
    // Sector 23 continues channel 0 on the disc, but channel 1 came between: it starts afresh.
    const std::vector<int16_t> fresh23 = decode_fresh(x.frames.at(23), true);
    ASSERT_NE(fresh23, x.recon.at(23));
    const std::vector<int16_t> want =
        concat({resample_ref(x.recon.at(20), 37800), resample_ref(x.recon.at(21), 37800),
                resample_ref(x.recon.at(22), 37800), resample_ref(fresh23, 37800)});
    EXPECT_EQ(got, want);
}

TEST(CdromXa, VolumeAndMuteApplyToTheStream) {
    TempDir dir;
    const XaDisc x = make_xa_disc(dir, {0, -1, -1}, 0x01, -1);
    {
        Drive d(x.disc.cue.c_str());
        // Left to both sides at half volume, right dropped.
        d.index(2);
        d.out(2, 0x40);
        d.out(3, 0x40);
        d.index(3);
        d.out(2, 0x00);
        d.out(1, 0x00);
        d.out(3, 0x20);
        xa_read(d, 0xC8, 1, 0);
        d.run(2 * 225792 + 460000);
        std::vector<int16_t> want = resample_ref(x.recon.at(20), 37800);
        const uint8_t vol[4] = {0x40, 0x40, 0x00, 0x00};
        cdrom_apply_volume_matrix(want.data(), int(want.size() / 2), vol);
        EXPECT_EQ(pop_cd_audio(), want);
        d.index(2);  // back to unity for later tests: the matrix survives a reset
        d.out(2, 0x80);
        d.out(3, 0x00);
        d.index(3);
        d.out(2, 0x00);
        d.out(1, 0x80);
        d.out(3, 0x20);
    }
    // Muted: nothing is decoded and, without the filter bit, the sector reaches the guest as data.
    Drive d(x.disc.cue.c_str());
    xa_read(d, 0xC0, 1, 0, true);
    ASSERT_NE(d.run_to_irq(1000000), 0u);
    EXPECT_EQ(d.irq_type(), 1);
    EXPECT_TRUE(pop_cd_audio().empty());
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
}

TEST(CdromXa, UnsupportedCodingIsSkipped) {
    cdrom_trace_set_enabled(1);  // the skips are read back from the trace ring
    TempDir dir;
    const XaDisc x = make_xa_disc(dir, {0}, 0x11, -1);  // 8-bit samples
    Drive d(x.disc.cue.c_str());
    xa_read(d, 0xC8, 1, 0);
    d.run(500000);
    EXPECT_TRUE(pop_cd_audio().empty());
    const CdromTraceEntry* tr = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&tr);
    bool seen = false;
    for (uint64_t i = 0; i < n; ++i)
        seen |= tr[i].kind == 0x58 && tr[i].value == (1u << 16 | 0x11u);
    EXPECT_TRUE(seen);
    EXPECT_STREQ(cdrom_trace_kind_name(0x58), "xa_unsupported");
}

TEST(CdromXa, MonoHalfRateSectorPushes9408Frames) {
    TempDir dir;
    const XaDisc x = make_xa_disc(dir, {3}, 0x04, -1);
    Drive d(x.disc.cue.c_str());
    xa_read(d, 0xC8, 1, 3);
    d.run(460000);
    const std::vector<int16_t> got = pop_cd_audio();
    ASSERT_EQ(got.size(), size_t(9408 * 2));
    EXPECT_EQ(got, resample_ref(x.recon.at(20), 18900));
}

TEST(CdromXa, SilentSectorsAreReportedToTheAudioTrace) {
    TempDir dir;
    std::map<int32_t, DataSector> sectors;
    DataSector silent;
    silent.file = 1;
    silent.submode = kAudio;
    silent.coding = 0x01;
    silent.payload.assign(2328, 0);
    const FixtureDisc disc =
        make_fixture_disc(dir, 40, [&](int32_t lba) { return lba == 20 ? silent : DataSector{}; });
    Drive d(disc.cue.c_str());
    uint8_t type = 0;
    d.exchange(0x0E, {0xC0}, &type);
    d.exchange(0x02, {0x00, 0x02, 0x20}, &type);
    d.exchange(0x1B, {}, &type);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
    const uint64_t before = audio_trace_events_total();
    d.run(451584);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(cdrom_load_in_progress(), 0);  // a playing stream is not a load
    std::vector<AudioTraceEvent> ev(16);
    const uint64_t added = audio_trace_events_total() - before;
    ASSERT_GE(added, 2u);
    const int n = audio_trace_events_get(ev.data(), int(added));
    std::vector<std::pair<uint32_t, uint32_t>> zero;
    for (int i = 0; i < n; ++i)
        if (ev[i].kind == 9) zero.emplace_back(ev[i].a, ev[i].b);
    // The decoded run (2016 frames from frame 0), then the resampled one (2352), flagged.
    EXPECT_EQ(zero, (std::vector<std::pair<uint32_t, uint32_t>>{{20u, 2016u},
                                                                {20u, 0x10000000u | 2352u}}));
    EXPECT_EQ(pop_cd_audio(), std::vector<int16_t>(2352 * 2, 0));
}
