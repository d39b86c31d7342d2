/* Link layout of guest test programs: one loadable image at 0x80010000 (KSEG0, above the
   kernel's first 64 KiB), entered at _start; the BSS follows the image and crt0 clears it. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

MEMORY
{
    /* Up to 0x801F0000: the top 64 KiB of the 2 MiB RAM is left to the stack. */
    RAM (rwx) : ORIGIN = 0x80010000, LENGTH = 0x1E0000
}

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    } > RAM :image

    .rodata : {
        *(.rodata .rodata.*)
    } > RAM :image

    .data : {
        *(.data .data.*)
        . = ALIGN(16);
        _gp = . + 0x7FF0;
        *(.sdata .sdata.*)
    } > RAM :image

    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM :image

    _end = .;

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.mdebug.*) *(.MIPS.options)
    }
}
