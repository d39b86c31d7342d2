// Process-wide state of the BIOS emitter (symbol prefix, variant segment, profile, address
// model) and the accessors its source files share. Set by the driver and by emit(); read by
// function, image, dispatch and variant emission. Internal to the BIOS emitter.
#pragma once

#include <cstdint>
#include <string>

#include "bios_address_model.h"
#include "bios_config.h"

namespace ZandrelV4::emit_detail {

struct EmitterState {
    std::string sym_prefix;    // "<stem>_"
    int32_t variant_seg = -1;  // segment bits of the variant being emitted, else -1
    const BiosConfig* profile = nullptr;
    uint32_t untranslatable_words = 0;  // compiled as reserved-instruction exceptions this run
};

EmitterState& emitter_state();
const BiosAddressModel& model_or_throw();
void set_model(const BiosAddressModel* model);
// PSX_CPS, read once per process: continuation-passing unless it begins with '0'.
bool emitter_cps();
// The model's runtime PC of a, with the variant's segment bits while one is emitted.
uint32_t bios_runtime_pc(uint32_t a);

}  // namespace ZandrelV4::emit_detail
