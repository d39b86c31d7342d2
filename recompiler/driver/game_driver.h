// The driver of zandrel-game: one run from the command line to the exit status, in stage order
// (modes, configuration, BIOS profile, image, patches, header block, site check, inspect listing,
// discovery, generation).
#pragma once

#include "bios_address_model.h"

#include <cstdint>
#include <string>

namespace Zandrel {

// "KUSEG", "KSEG0", "KSEG1" or "an unmapped segment".
const char* segment_name(std::uint32_t address);

// The process-lifetime BIOS address model built from the run's BIOS profile; the code generator
// keeps its address.
ZandrelV4::BiosAddressModel& bios_address_model();

// The exit status of the run; exceptions (configuration, write and translation errors) escape to
// main, which reports them.
int zandrel_game_main(int argc, char** argv);

}  // namespace Zandrel
