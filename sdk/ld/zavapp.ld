/* Application images: one contiguous block at the link base. Code and
 * read-only data come first, then (from an 8-byte aligned, padded start)
 * initialised and zero-filled data, so that zavpack --split can place them in
 * separate blocks. The padding keeps a pointer just past the last read-only
 * object inside the code block. */
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = ZAV_LINK_BASE;
  .text : {
    KEEP(*(.text.zav_start))
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
  } :text
  .rodata : { *(.rodata .rodata.*) } :text
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } :text
  . = ALIGN(8) + 8;
  .data : { *(.data .data.*) } :data
  .bss : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(8);
    __bss_end = .;
  } :data
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.ARM.attributes) }
}
