/* Layout of the open BIOS ROM: the reset code runs in place at 0xBFC00000 (KSEG1) and the kernel
 * image is stored from 0xBFC10000 and copied to 0x80000200 (KSEG0), where it runs. The image
 * starts with the A0 table, which programs find and patch at 0x200; the kernel's code follows
 * from 0x500. Everything the kernel owns stays below 0x10000, the first 64 KiB of RAM that
 * programs leave alone. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(ob_reset)

MEMORY
{
    ROM (rx)   : ORIGIN = 0xBFC00000, LENGTH = 0x80000
    KRAM (rwx) : ORIGIN = 0x80000200, LENGTH = 0x10000 - 0x200
}

SECTIONS
{
    .reset 0xBFC00000 : {
        KEEP(*(.text.reset))
    } > ROM

    .romhdr 0xBFC00100 : {
        KEEP(*(.text.romhdr))
    } > ROM

    .rom 0xBFC00200 : {
        KEEP(*(.text.rom))
    } > ROM

    .kernel 0x80000200 : AT(0xBFC10000) {
        __kernel_vma = .;
        KEEP(*(.a0table))
        ASSERT(. <= 0x80000500, "the A0 table runs past 0x500");
        . = 0x300;
        *(.text .text.*)
        . = ALIGN(4);
        *(.rodata .rodata.*)
        . = ALIGN(4);
        *(.data .data.* .sdata .sdata.*)
        . = ALIGN(16);
        __kernel_vma_end = .;
    } > KRAM

    __kernel_lma = LOADADDR(.kernel);
    __kernel_rom_end = LOADADDR(.kernel) + SIZEOF(.kernel);

    .bss (NOLOAD) : {
        . = ALIGN(16);
        __kernel_bss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __kernel_bss_end = .;
    } > KRAM

    ASSERT(ob_a0_table == 0x80000200, "the A0 table is not at 0x200")
    ASSERT(__kernel_bss_end <= 0x80010000, "open BIOS kernel does not fit below 0x10000")
    ASSERT(SIZEOF(.reset) <= 0x100, "reset code runs into the ROM header")
    ASSERT(SIZEOF(.romhdr) <= 0x100, "ROM header runs into the ROM start code")
    ASSERT(LOADADDR(.rom) + SIZEOF(.rom) <= 0xBFC10000, "ROM start code runs into the kernel image")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.mdebug.*) *(.MIPS.options)
    }
}
