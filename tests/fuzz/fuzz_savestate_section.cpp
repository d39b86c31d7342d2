// Save-state section readers of the machine: the first byte picks the section, the rest is its
// payload. An accepted section must leave a machine that keeps running: after the load the
// devices are driven through their ports and the clock for a bounded time, so a restored field
// that makes a device overrun a buffer or loop without end is caught here.
//
// With ZANDREL_FUZZ_SEEDS_OUT set, start-up writes each section of a freshly reset machine to
// that folder as the corpus's seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "cdrom.h"
#include "cpu_state.h"
#include "dma_controller.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "psx_device_service.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "sio_port.h"
#include "spu_state.h"
}

namespace {

enum Section : uint8_t {
    kGpu,
    kTimers,
    kIcache,
    kMemory,
    kSio,
    kSpu,
    kMdec,
    kDma,
    kCdrom,
    kSectionCount
};

void reset_machine() {
    interrupts_init();
    psx_cycles_reset_for_boot();
    i_stat = 0;
    i_mask = 0;
    timers_init();
    dma_init();
    mdec_init();
    sio_init();
    spu_init();
    gpu_reset_state(0);
    psx_icache_reset();
}

std::vector<uint8_t> snapshot_of(Section s) {
    std::vector<uint8_t> out;
    switch (s) {
    case kGpu:
        out.resize(gpu_snapshot_bytes());
        gpu_snapshot_write(out.data());
        break;
    case kTimers:
        out.resize(PSX_TIMERS_SNAPSHOT_BYTES);
        timers_snapshot_write(out.data());
        break;
    case kIcache:
        out.resize(PSX_ICACHE_SNAPSHOT_BYTES);
        psx_icache_snapshot_write(out.data());
        break;
    case kMemory:
        out.resize(psx_mod_memory_snapshot_bytes());
        psx_mod_memory_snapshot_write(out.data());
        break;
    case kSio:
        out.resize(sio_snapshot_bytes());
        sio_snapshot_write(out.data());
        break;
    case kSpu:
        out.resize(spu_snapshot_bytes());
        spu_snapshot_write(out.data());
        break;
    case kMdec:
        out.resize(mdec_snapshot_bytes());
        mdec_snapshot_write(out.data());
        break;
    case kDma:
        out.resize(dma_snapshot_bytes());
        dma_snapshot_write(out.data());
        break;
    case kCdrom:
        out.resize(cdrom_snapshot_bytes());
        cdrom_snapshot_write(out.data());
        break;
    default: break;
    }
    return out;
}

// 1 when the section was accepted and applied.
int load_section(Section s, const uint8_t* p, uint32_t n) {
    switch (s) {
    case kGpu: return gpu_snapshot_read(p, n);
    case kTimers: return timers_snapshot_read(p, n);
    case kIcache:
        if (n != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
        psx_icache_snapshot_read(p);
        return 1;
    case kMemory:
        return psx_mod_memory_snapshot_validate(p, n) && psx_mod_memory_snapshot_read(p, n);
    case kSio: return sio_snapshot_validate(p, n) && sio_snapshot_read(p, n);
    case kSpu: return spu_snapshot_read(p, n);
    case kMdec: return mdec_snapshot_validate(p, n) && mdec_snapshot_read(p, n);
    case kDma: return dma_snapshot_read(p, n);
    case kCdrom: return cdrom_snapshot_read(p, n);
    default: return 0;
    }
}

// A bounded stretch of guest life: the clock runs a few frames' worth of device service while
// the ports of the restored device are read and written as a guest would.
void run_machine(Section s) {
    int16_t audio[2 * 64];
    for (int step = 0; step < 32; ++step) {
        psx_cycle_count += 20000;
        psx_devices_service_to_now();
        switch (s) {
        case kGpu:
            gpu_write_gp0(0x02000000u | uint32_t(step) * 0x10101u);  // fill rectangle
            gpu_write_gp0(uint32_t(step) << 4);
            gpu_write_gp0(0x00100010u);
            (void)gpu_read_gpustat();
            (void)gpu_read_gpuread();
            break;
        case kMdec:
            mdec_write(0x1F801820u, 0xFE00u | uint32_t(step));
            (void)psx_read_word(0x1F801824u);
            break;
        case kSpu: spu_render(audio, 64); break;
        case kCdrom: (void)cdrom_read(0x1F801800u + uint32_t(step & 3)); break;
        case kSio: (void)psx_read_word(0x1F801044u); break;
        case kTimers: (void)psx_read_word(0x1F801100u + 0x10u * uint32_t(step % 3)); break;
        default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gpu_init();
    cdrom_init(nullptr);
    reset_machine();
    if (const char* out = std::getenv("ZANDREL_FUZZ_SEEDS_OUT")) {
        for (uint8_t s = 0; s < kSectionCount; ++s) {
            std::vector<uint8_t> bytes = snapshot_of(Section(s));
            bytes.insert(bytes.begin(), s);
            const std::string path = std::string(out) + "/section_" + std::to_string(s);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
                std::fclose(f) != 0)
                std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || data[0] >= kSectionCount) return 0;
    const Section s = Section(data[0]);
    reset_machine();
    if (load_section(s, data + 1, uint32_t(size - 1)) == 1) run_machine(s);
    return 0;
}
