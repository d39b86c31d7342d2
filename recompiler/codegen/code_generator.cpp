// CodeGenerator construction (the configuration copy, the link segment, the continuation-passing
// decision from PSX_CPS and the cycle form from PSX_CODEGEN_CYCLE_FORM), the process-wide BIOS
// address model and ram_to_rom, which maps jump targets to the address their code is compiled at.
#include "code_generator.h"

#include "bios_address_model.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Zandrel {

namespace {

std::atomic<const ZandrelV4::BiosAddressModel*> s_bios_model{nullptr};

}  // namespace

CodeGenerator::CodeGenerator(const PS1Executable& image_, const CodeGenConfig& config_)
    : image(image_), config(config_), link_segment(image_.header.load_address & 0xE0000000u) {
    const char* cps = std::getenv("PSX_CPS");
    cps_mode = cps == nullptr || cps[0] != '0';
    const char* form = std::getenv("PSX_CODEGEN_CYCLE_FORM");
    if (form != nullptr && std::string(form) == "exact") config.exact_cycle_form = true;
}

CodeGenerator::~CodeGenerator() = default;

void CodeGenerator::set_bios_address_model(const ZandrelV4::BiosAddressModel* model) {
    s_bios_model = model;
}

const ZandrelV4::BiosAddressModel* CodeGenerator::bios_address_model() { return s_bios_model; }

std::uint32_t ram_to_rom(std::uint32_t address, const PS1Executable& image) {
    const std::uint32_t text_size = image.header.text_size;
    const std::uint32_t phys = address & 0x1FFFFFFFu;
    const std::uint32_t load = image.header.load_address;
    const std::uint32_t load_phys = load & 0x1FFFFFFFu;
    if (text_size != 0 && phys >= load_phys && phys - load_phys < text_size)
        return phys - load_phys + load;
    if (const ZandrelV4::BiosAddressModel* model = s_bios_model)
        return model->ram_alias_to_rom(address);
    throw std::runtime_error(
        "CodeGenerator: no BIOS address model set (CodeGenerator::set_bios_address_model must run "
        "before generation)");
}

}  // namespace Zandrel
