// Helpers of the CD-ROM tests: a fixture disc writer on the shared raw frames (a CUE sheet with a
// raw mode-2 data track whose sectors may be XA audio, plus audio tracks of known PCM), a
// guest-side driver of the four ports, and a fake clock that steps the controller event by event
// the way the device service does, noting every cycle at which interrupt line 2 is raised.
#pragma once

#include "disc_image.h"
#include "temp_dir.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cdrom.h"
#include "cpu_state.h"
#include "interrupts.h"
#include "spu_state.h"

namespace cdrom_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using zandrel_test::bcd;

using TempDir = zandrel_test::TempDir;

// One raw data-track sector: sync, BCD header, mode 2, subheader twice, then user data.
struct DataSector {
    uint8_t file = 0, channel = 0, submode = 0x08, coding = 0;  // 0x08: data
    Bytes payload;  // placed at byte 24 (2048 bytes for form 1, up to 2328 for XA audio)
};

inline Bytes user_pattern(int32_t lba) {
    Bytes b(2048);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(lba * 7 + i * 13 + (i >> 8));
    b[0] = uint8_t(lba);
    b[1] = uint8_t(lba >> 8);
    return b;
}

// PCM of an audio track: frame f of disc LBA lba.
inline int16_t pcm_left(int32_t lba, int f) {
    return int16_t((lba * 588 + f) * 37 % 20000 - 10000);
}
inline int16_t pcm_right(int32_t lba, int f) { return int16_t(-(lba * 3 + f * 11) % 15000); }

struct FixtureDisc {
    fs::path cue;
    int32_t data_sectors = 0;
    int32_t audio_start[3] = {0, 0, 0};  // start LBA of tracks 2 and 3 (index 1, 2)
    int32_t audio_pregap[3] = {0, 0, 0};
    int32_t sector_count = 0;
};

inline void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    ASSERT_TRUE(out.good()) << p;
}

// Track 1: `data_sectors` raw mode-2 sectors (overrides by LBA); tracks 2 and 3: audio of
// `audio_sectors` each, after a 2-second pregap that the image does not store.
inline FixtureDisc make_fixture_disc(const TempDir& dir, int32_t data_sectors,
                                     const std::function<DataSector(int32_t)>& sector_at,
                                     int32_t audio_sectors = 0, int audio_tracks = 0) {
    FixtureDisc d;
    d.data_sectors = data_sectors;
    Bytes data(size_t(data_sectors) * 2352, 0);
    for (int32_t lba = 0; lba < data_sectors; ++lba) {
        uint8_t* s = data.data() + size_t(lba) * 2352;
        DataSector ds = sector_at(lba);
        if (ds.payload.empty()) ds.payload = user_pattern(lba);
        zandrel_test::write_raw_frame(s, lba, {ds.file, ds.channel, ds.submode, ds.coding},
                                      ds.payload.data(), ds.payload.size());
        for (int i = 0; i < 4; ++i) s[2348 + i] = uint8_t(0xE0 + i);  // stand-in EDC bytes
    }
    write_bytes(dir / "data.bin", data);
    std::string cue = zandrel_test::one_track_cue("data.bin");
    int32_t lba = data_sectors;
    for (int t = 0; t < audio_tracks; ++t) {
        d.audio_pregap[t] = lba;
        d.audio_start[t] = lba + 150;
        Bytes pcm(size_t(audio_sectors) * 2352);
        for (int32_t k = 0; k < audio_sectors; ++k) {
            for (int f = 0; f < 588; ++f) {
                const int32_t at = d.audio_start[t] + k;
                const int16_t l = pcm_left(at, f), r = pcm_right(at, f);
                uint8_t* p = pcm.data() + size_t(k) * 2352 + size_t(f) * 4;
                p[0] = uint8_t(l);
                p[1] = uint8_t(uint16_t(l) >> 8);
                p[2] = uint8_t(r);
                p[3] = uint8_t(uint16_t(r) >> 8);
            }
        }
        const std::string name = "audio" + std::to_string(t + 2) + ".bin";
        write_bytes(dir / name, pcm);
        char track[128];
        std::snprintf(
            track, sizeof track,
            "FILE \"%s\" BINARY\n  TRACK %02d AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
            name.c_str(), t + 2);
        cue += track;
        lba = d.audio_start[t] + audio_sectors;
    }
    d.sector_count = lba;
    d.cue = dir / "disc.cue";
    std::ofstream(d.cue) << cue;
    return d;
}

// The guest's side of the controller, with a fake clock.
class Drive {
  public:
    explicit Drive(const char* image) {
        psx_cycle_count = 0;
        i_stat = 0;
        i_mask = 0;
        s_frame_count = 0;
        spu_init();
        cdrom_set_speed(1);
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        // An empty path unmounts whatever an earlier test left mounted.
        cdrom_init(image != nullptr ? image : "");
        cdrom_debug_reset_switches();
    }
    ~Drive() { cdrom_init(""); }

    void out(int port, uint8_t v) { cdrom_write(0x1F801800u + uint32_t(port), v, 1); }
    uint8_t in(int port) { return cdrom_read(0x1F801800u + uint32_t(port)); }
    void index(int i) { out(0, uint8_t(i)); }

    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        index(0);
        for (uint8_t p : params) out(2, p);
        out(1, cmd);
    }
    // irq_flag as the guest reads it (low 3 bits of port 3, bank 1).
    uint8_t irq_type() {
        index(1);
        const uint8_t v = in(3) & 7u;
        index(0);
        return v;
    }
    void ack(uint8_t bits = 0x1F) {
        index(1);
        out(3, bits);
        index(0);
        i_stat &= ~4u;
    }
    Bytes response() {
        Bytes r;
        index(0);
        while (in(0) & 0x20u) r.push_back(in(1));
        return r;
    }
    void request_data(bool on) {
        index(0);
        out(3, on ? 0x80 : 0x00);
    }

    // Advances the clock by `cycles` in the steps the controller asks for; `on_irq` runs at every
    // cycle where line 2 went up (the guest's handler), and may return false to stop early.
    uint64_t run(uint64_t cycles, const std::function<bool(uint64_t)>& on_irq = nullptr) {
        const uint64_t end = psx_cycle_count + cycles;
        while (psx_cycle_count < end) {
            uint32_t ev = cdrom_cycles_to_irq(0xFFFFFFFFu);
            if (ev == 0) ev = 1;
            const uint64_t step = std::min<uint64_t>(ev, end - psx_cycle_count);
            psx_cycle_count += step;
            const uint32_t before = i_stat;
            cdrom_advance(uint32_t(step));
            if (!(before & 4u) && (i_stat & 4u)) {
                raises.push_back(psx_cycle_count);
                if (on_irq && !on_irq(psx_cycle_count)) break;
            }
        }
        return psx_cycle_count;
    }
    // Runs until line 2 rises (or the limit passes); returns the cycle, or 0.
    uint64_t run_to_irq(uint64_t limit) {
        uint64_t at = 0;
        run(limit, [&](uint64_t c) {
            at = c;
            return false;
        });
        return at;
    }
    // Issues a command and takes its first response: the bytes and the interrupt type.
    Bytes exchange(uint8_t cmd, std::initializer_list<uint8_t> params, uint8_t* type) {
        command(cmd, params);
        run_to_irq(6000);
        *type = irq_type();
        Bytes r = response();
        ack();
        return r;
    }

    std::vector<uint64_t> raises;
};

// Frames the SPU's CD-audio input holds, taken out oldest first.
inline std::vector<int16_t> pop_cd_audio() {
    uint32_t fill = 0;
    uint64_t pushed = 0, overflow = 0, underflow = 0;
    spu_cd_audio_stats(&fill, &pushed, &overflow, &underflow);
    std::vector<int16_t> out(size_t(fill) * 2);
    for (uint32_t i = 0; i < fill; ++i) spu_cd_audio_pop(&out[i * 2], &out[i * 2 + 1]);
    return out;
}

}  // namespace cdrom_test
