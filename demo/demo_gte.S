/* GTE access of the demo: COP2 enabled in SR, the rotation, translation and projection
 * registers loaded, and RTPS run on one vertex. A loaded register is used no earlier than the
 * second instruction after its load (the R3000A load delay), and two instructions separate a
 * GTE command from the reads of its results. */
    .set noreorder
    .set noat
    .text

/* void gte_enable(void): sets SR.CU2 so COP2 instructions run. */
    .globl gte_enable
    .type gte_enable, @function
gte_enable:
    mfc0    $t0, $12
    lui     $t1, 0x4000
    or      $t0, $t0, $t1
    mtc0    $t0, $12
    nop
    jr      $ra
    nop
    .size gte_enable, . - gte_enable

/* void gte_set_matrix(const int16_t (*rot)[3]): rotation matrix RT, 9 halfwords row by row
 * (control registers 0..4). */
    .globl gte_set_matrix
    .type gte_set_matrix, @function
gte_set_matrix:
    lhu     $t0, 0($a0)
    lhu     $t1, 2($a0)
    nop                         /* load delay */
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1
    ctc2    $t0, $0
    lhu     $t0, 4($a0)
    lhu     $t1, 6($a0)
    nop
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1
    ctc2    $t0, $1
    lhu     $t0, 8($a0)
    lhu     $t1, 10($a0)
    nop
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1
    ctc2    $t0, $2
    lhu     $t0, 12($a0)
    lhu     $t1, 14($a0)
    nop
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1
    ctc2    $t0, $3
    lh      $t0, 16($a0)
    nop
    ctc2    $t0, $4
    jr      $ra
    nop
    .size gte_set_matrix, . - gte_set_matrix

/* void gte_set_translation(const int32_t tr[3]): TRX, TRY, TRZ (control registers 5..7). */
    .globl gte_set_translation
    .type gte_set_translation, @function
gte_set_translation:
    lw      $t0, 0($a0)
    lw      $t1, 4($a0)
    lw      $t2, 8($a0)
    ctc2    $t0, $5
    ctc2    $t1, $6
    ctc2    $t2, $7
    jr      $ra
    nop
    .size gte_set_translation, . - gte_set_translation

/* void gte_set_screen(int32_t ofx, int32_t ofy, uint32_t h): OFX, OFY, H (24..26). */
    .globl gte_set_screen
    .type gte_set_screen, @function
gte_set_screen:
    ctc2    $a0, $24
    ctc2    $a1, $25
    ctc2    $a2, $26
    jr      $ra
    nop
    .size gte_set_screen, . - gte_set_screen

/* uint32_t gte_rtps(const DemoVec3* v, uint32_t* sz): perspective transform of one vertex;
 * returns SXY2 and stores SZ3. */
    .globl gte_rtps
    .type gte_rtps, @function
gte_rtps:
    lhu     $t0, 0($a0)
    lhu     $t1, 2($a0)
    nop                         /* load delay */
    sll     $t1, $t1, 16
    or      $t0, $t0, $t1
    lh      $t2, 4($a0)
    mtc2    $t0, $0
    mtc2    $t2, $1
    nop
    nop
    .word   0x4A180001          /* RTPS (sf=1, lm=0) */
    nop
    nop
    mfc2    $v0, $14            /* SXY2 */
    mfc2    $t3, $19            /* SZ3 */
    nop
    jr      $ra
    sw      $t3, 0($a1)
    .size gte_rtps, . - gte_rtps
