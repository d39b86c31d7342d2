/* The demo game: a scripted sequence through the BIOS and the hardware (VSync and root-counter
 * events, pad, a file from the CD, the GTE, GPU polygons, sprites and text, an SPU voice, a
 * memory-card save, then animated frames). Each step prints "PASS name" / "FAIL name detail"
 * on the console; main returns to the BIOS at the end. */
#include "demo_logic.h"
#include "demo_platform.h"
#include "guest.h"

/* Upper limit for the CD file: step_cd_file does not read a longer one, so "cd_read" fails for it. */
#define DATA_MAX 16384u
#define CARD_PORT 0x00u
#define SPU_SAMPLE_ADDR 0x1000u
/* Bounds each SPU and DMA polling loop by a count of passes, not by time, so a stuck status bit
   cannot hang the demo. */
#define SPU_WAIT 2000000
#define DEMO_FRAMES 30

static DemoScript s_script;
/* step_vsync opens both events. step_pad and step_frames wait on s_ev_vsync too, so main closes
   them only after the last step. */
static uint32_t s_ev_vsync, s_ev_vsync_count;
/* Volatile because on_vsync changes it from the kernel while the steps read it. */
static volatile uint32_t s_vsync_callbacks;
static uint8_t s_pad[2][0x22];
static uint8_t s_data[DATA_MAX] __attribute__((aligned(4)));
static uint32_t s_data_size;
/* Its sections are offsets into s_data, so s_data must stay unchanged while later steps use them. */
static DemoDataFile s_file;
static uint8_t s_sector[2048] __attribute__((aligned(4)));
/* Buffer 0 holds header and directory frames, buffer 1 the sector with the save data. */
static uint8_t s_card[2][DEMO_CARD_SECTOR_BYTES];
static uint32_t s_words[128];
/* Four x,y pairs in the corner order of project_quad: top left, top right, bottom left, bottom
   right. */
static int16_t s_quad[8];

/* Hands ok back so that a step can return early when a failed check makes the rest pointless. */
static int check(const char* name, int ok) {
    guest_printf("%s %s\n", ok ? "PASS" : "FAIL", name);
    demo_script_check(&s_script, ok);
    return ok;
}

/* Called by the kernel at every VSync delivery (event in call mode). */
static uint32_t on_vsync(void) {
    s_vsync_callbacks++;
    return 0;
}

static uint32_t pad_buttons(void) {
    /* Button bits are 0 while pressed, so they are inverted: bytes FF FE give 0xFFFE and then
       0x0001. The 16-bit cast drops the high ones that ~ sets in the promoted int. A nonzero
       status byte yields no buttons. */
    return (s_pad[0][0] == 0) ? (uint32_t)(uint16_t) ~((s_pad[0][2] << 8) | s_pad[0][3]) : 0;
}

/* ------------------------------------------------------------------ steps */
static void step_vsync(void) {
    /* The same VSync is opened twice: a marked event that the steps can wait on, and a called one
       that counts deliveries independently. */
    s_ev_vsync = bios_open_event(EV_CLASS_VSYNC, EV_SPEC_COUNTER, EV_MODE_MARK, 0);
    s_ev_vsync_count = bios_open_event(EV_CLASS_VSYNC, EV_SPEC_COUNTER, EV_MODE_CALL, on_vsync);
    check("vsync_open_event", s_ev_vsync != 0xFFFFFFFFu && s_ev_vsync_count != 0xFFFFFFFFu);
    bios_enable_event(s_ev_vsync);
    bios_enable_event(s_ev_vsync_count);
    uint32_t before = s_vsync_callbacks, waited = 0;
    /* The results are summed, so five waits that each return 1 give the 5 checked below. */
    for (int i = 0; i < 5; i++) waited += bios_wait_event(s_ev_vsync);
    uint32_t seen = s_vsync_callbacks - before;
    guest_printf("vsync: 5 waits, %u callbacks\n", seen);
    check("vsync_wait_event", waited == 5u);
    check("vsync_callback", seen >= 5u);
}

static void step_root_counter(void) {
    uint32_t ev = bios_open_event(EV_CLASS_RCNT2, EV_SPEC_COUNTER, EV_MODE_MARK, 0);
    bios_enable_event(ev);
    bios_init_timer(2, 0x4000, 0x1000);
    int first = bios_get_timer(2);
    bios_enable_timer_irq(2);
    int fired = 0;
    /* Polls at most 0x400000 times and stops at the first event, so a counter that never fires
       ends in a failed check instead of a hang. */
    for (int i = 0; i < 0x400000 && !fired; i++) fired = bios_test_event(ev) != 0;
    int second = bios_get_timer(2);
    bios_disable_timer_irq(2);
    bios_close_event(ev);
    guest_printf("root counter 2: %d then %d\n", first, second);
    check("root_counter_runs", first != second);
    check("root_counter_event", fired);
}

static void step_pad(void) {
    bios_init_pad2(s_pad[0], sizeof s_pad[0], s_pad[1], sizeof s_pad[1]);
    bios_start_pad2();
    /* The first wait may be met by a VSync that was already marked; the second gives the BIOS a
       further one to fill the pad buffer. */
    bios_wait_event(s_ev_vsync);
    bios_wait_event(s_ev_vsync);
    guest_printf("pad 1: status %02x id %02x buttons %04x\n", s_pad[0][0], s_pad[0][1],
                 pad_buttons());
    check("pad_digital", s_pad[0][0] == 0x00 && s_pad[0][1] == 0x41);
}

static void step_cd_file(void) {
    static const char path[] = "cdrom:\\DEMO.DAT;1";
    s_script.cd_ok = 1;
    int fd = bios_open(path, 1);
    if (!check("cd_open", fd >= 0)) return;
    /* Seeking to the end returns the file size; the second seek rewinds for the read. */
    int size = bios_lseek(fd, 0, 2);
    bios_lseek(fd, 0, 0);
    /* An empty or oversized file gives -1 without a read: 20000 bytes exceeds 16384, so nothing is
       written past s_data. */
    int got = (size > 0 && (uint32_t)size <= DATA_MAX) ? bios_read(fd, s_data, (uint32_t)size) : -1;
    /* Closed before the checks, so the early return below leaves no open file. */
    bios_close(fd);
    guest_printf("cd: %s is %d bytes, read %d\n", path, size, got);
    if (!check("cd_read", got > 0 && got == size)) return;
    s_data_size = (uint32_t)got;
    DemoDatError e = demo_dat_parse(s_data, s_data_size, &s_file);
    guest_printf("cd: %u sections, payload crc %08x: %s\n", s_file.section_count, s_file.crc,
                 demo_dat_error_text(e));
    check("cd_file_checksum", e == DEMO_DAT_OK);
    check("cd_file_sections", demo_dat_find(&s_file, "ADPC") && demo_dat_find(&s_file, "TEXT"));
    /* The same first sector through the raw sector calls. */
    int lba = bios_cd_get_lbn(path);
    /* A sector number of 0 or less counts as not found; n is then -1 and the comparison below is
       not evaluated. */
    int n = lba > 0 ? bios_cd_read_sector(1, (uint32_t)lba, s_sector) : -1;
    guest_printf("cd: file at sector %d\n", lba);
    /* Compares only bytes the file really has: 1500 for a 1500-byte file, 2048 for a 5000-byte
       one. */
    check("cd_read_sector",
          n == 1 && memcmp(s_sector, s_data, s_data_size < 2048u ? s_data_size : 2048u) == 0);
}

static DemoGteSetup s_gte;

/* Puts the same values into s_gte and into the GTE registers, so that project_quad can compare the
   hardware with the integer model. Change both together. */
static void gte_load(int angle_y, int angle_x) {
    demo_gte_rotation(angle_y, angle_x, s_gte.rot);
    s_gte.tr[0] = 0;
    s_gte.tr[1] = 0;
    s_gte.tr[2] = 1200;
    /* The screen offsets are 16.16 fixed point, so the origin projects to pixel (160,120). */
    s_gte.ofx = (SCREEN_W / 2) << 16;
    s_gte.ofy = (SCREEN_H / 2) << 16;
    /* With distance 300 and depth 1200, an unrotated corner at 200 lands 200 * 300 / 1200 = 50
       pixels from the centre, so the front square spans (110,70) to (210,170). */
    s_gte.h = 300;
    gte_set_matrix(s_gte.rot);
    gte_set_translation(s_gte.tr);
    gte_set_screen(s_gte.ofx, s_gte.ofy, s_gte.h);
}

/* Projects the demo's square (side 400 around the origin) into s_quad; returns the largest
 * difference from the integer model in screen pixels and depth. */
static int project_quad(void) {
    static const DemoVec3 corners[4] = {
        {-200, -200, 0}, {200, -200, 0}, {-200, 200, 0}, {200, 200, 0}};
    int worst = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t sz = 0;
        uint32_t sxy = gte_rtps(&corners[i], &sz);
        /* The result packs x in the low half and y in the high half; the int16_t casts keep
           coordinates left of or above the screen negative. */
        int sx = (int16_t)(sxy & 0xFFFFu), sy = (int16_t)(sxy >> 16), mx, my, mz;
        demo_gte_project(&s_gte, &corners[i], &mx, &my, &mz);
        int d[3] = {sx - mx, sy - my, (int)sz - mz};
        for (int k = 0; k < 3; k++) {
            int a = d[k] < 0 ? -d[k] : d[k];
            if (a > worst) worst = a;
        }
        s_quad[2 * i] = (int16_t)sx;
        s_quad[2 * i + 1] = (int16_t)sy;
    }
    return worst;
}

static void step_gte(void) {
    gte_enable();
    gte_load(0, 0);
    int flat = project_quad();
    guest_printf("gte: front square at (%d,%d)-(%d,%d), off by %d\n", s_quad[0], s_quad[1],
                 s_quad[6], s_quad[7], flat);
    /* Besides matching the model within 1, corner 0 must lie left of corner 1 and above corner 2,
       which catches a mirrored picture. */
    check("gte_rtps_front", flat <= 1 && s_quad[0] < s_quad[2] && s_quad[1] < s_quad[5]);
    gte_load(300, 200);
    int turned = project_quad();
    guest_printf("gte: turned square corner (%d,%d), off by %d\n", s_quad[0], s_quad[1], turned);
    check("gte_rtps_rotated", turned <= 1);
}

static void draw_scene(int frame) {
    static const uint32_t colours[4] = {0xFF4040u, 0x40FF40u, 0x4040FFu, 0xFFFF40u};
    /* The fill covers the whole screen, so it has to come before everything else drawn here. */
    gpu_fill(0, 0, SCREEN_W, SCREEN_H, 0x102040u);
    /* The turn grows by 48 units a frame while the tilt stays fixed. project_quad then refreshes
       s_quad, which the quad drawing reads. */
    gte_load(frame * 48, 256);
    project_quad();
    gpu_gouraud_quad(s_quad, colours);
    static const int16_t tri[6] = {20, 200, 80, 200, 50, 150};
    gpu_flat_triangle(tri, 0xF0A000u);
    gpu_text(16, 16, "ZANDREL DEMO");
    const DemoSection* text = demo_dat_find(&s_file, "TEXT");
    /* A length below 40 leaves room for the terminator: 39 characters fill line[0] to line[38] and
       the zero goes to line[39]. */
    if (s_script.cd_ok && text && text->length < 40u) {
        char line[40];
        memcpy(line, s_data + text->offset, text->length);
        line[text->length] = 0;
        gpu_text(16, 28, line);
    }
}

static void step_gpu(void) {
    gpu_init_display();
    gpu_upload_font();
    check("gpu_ready", gpu_wait_idle());
    draw_scene(0);
    /* The pixels are read back from VRAM, so the drawing has to be finished first. */
    gpu_wait_idle();
    /* The triangle's inside, the background, and the first set texel of 'Z'. */
    uint16_t in_tri = gpu_read_pixel(50, 185), background = gpu_read_pixel(300, 230);
    int gx = -1, gy = -1;
    const uint8_t* z = k_demo_font[demo_glyph_index('Z')];
    /* Searches rows from the top and bits from 0, the leftmost. The break leaves only the inner
       loop; gx no longer being negative ends the outer one. */
    for (int y = 0; y < 8 && gx < 0; y++)
        for (int x = 0; x < 8; x++)
            if ((z[y] >> x) & 1) {
                gx = x;
                gy = y;
                break;
            }
    /* The text starts at (16,16) with 'Z', so a texel's place in the glyph is added to that
       corner. */
    uint16_t glyph = gpu_read_pixel(16 + gx, 16 + gy);
    /* The square is centred on the origin, so the screen centre lies inside the projected quad. */
    uint16_t centre = gpu_read_pixel(SCREEN_W / 2, SCREEN_H / 2);
    guest_printf("gpu: triangle %04x background %04x glyph %04x quad centre %04x\n", in_tri,
                 background, glyph, centre);
    check("gpu_flat_triangle", in_tri == demo_rgb15(0xF0, 0xA0, 0x00));
    check("gpu_fill", background == demo_rgb15(0x10, 0x20, 0x40));
    check("gpu_text_sprite", glyph == 0x7FFFu);
    check("gpu_gouraud_quad", centre != background && centre != 0);
}

/* Moves n words of sound RAM from byte address addr into dst through DMA channel 4. */
static int spu_dma_read(uint32_t addr, uint32_t* dst, uint32_t n) {
    int i;
    /* The SPU takes addresses in units of 8 bytes: 0x1000 becomes 0x200. Writing it again also
       rewinds the address that the upload advanced. */
    SPU_REG(0x1A6) = (uint16_t)(addr >> 3);
    /* Bit 19 enables channel 4; the OR keeps the other channels' settings. */
    IO32(DMA_DPCR) |= 0x00080000u;
    IO32(0x1F8010C0u) = (uint32_t)dst & 0x00FFFFFFu;
    /* One block of n words. The count sits in the low half, so n must stay below 0x10000. */
    IO32(0x1F8010C4u) = 0x00010000u | n;
    IO32(0x1F8010C8u) = 0x01000200u;
    /* The hardware clears bit 24 when the transfer ends; running out of passes returns 0. */
    for (i = 0; i < SPU_WAIT && (IO32(0x1F8010C8u) & 0x01000000u); ++i) {}
    return i < SPU_WAIT;
}

static void step_spu(void) {
    const DemoSection* adpcm = demo_dat_find(&s_file, "ADPC");
    /* The length must be a multiple of 4 because the read-back works in words, and at most 512
       bytes to fit s_words. Being even, it also keeps sample[i + 1] inside the section. */
    if (!check("spu_sample_present", adpcm && adpcm->length > 0 && (adpcm->length & 3u) == 0 &&
                                         adpcm->length <= sizeof s_words))
        return;
    const uint8_t* sample = s_data + adpcm->offset;
    SPU_REG(0x1AA) = 0xC000; /* on, unmuted, transfers stopped */
    SPU_REG(0x180) = 0x3FFF;
    SPU_REG(0x182) = 0x3FFF;
    /* Manual upload: the transfer FIFO takes 32 halfwords, then a manual-write transfer moves
     * them to sound RAM at the transfer address, which advances. */
    SPU_REG(0x1A6) = SPU_SAMPLE_ADDR >> 3;
    /* Each pass sends up to 64 bytes, one full FIFO: a 160-byte sample goes as 64, 64 and 32. */
    for (uint32_t at = 0; at < adpcm->length; at += 64u) {
        for (uint32_t i = at; i < at + 64u && i < adpcm->length; i += 2)
            SPU_REG(0x1A8) = (uint16_t)(sample[i] | (sample[i + 1] << 8));
        SPU_REG(0x1AA) = 0xC010;
        /* Waits for the busy bit to clear before the transfer is stopped and the FIFO refilled. */
        for (int n = 0; n < SPU_WAIT && (SPU_REG(0x1AE) & 0x400u); n++) {}
        SPU_REG(0x1AA) = 0xC000;
    }
    uint32_t words = adpcm->length / 4u;
    SPU_REG(0x1AA) = 0xC030; /* DMA read */
    int moved = spu_dma_read(SPU_SAMPLE_ADDR, s_words, words);
    SPU_REG(0x1AA) = 0xC000;
    check("spu_sample_upload", moved && memcmp(s_words, sample, words * 4u) == 0);
    /* Voice 0 plays the sample once at the native rate. */
    SPU_REG(0x000) = 0x3FFF;
    SPU_REG(0x002) = 0x3FFF;
    SPU_REG(0x004) = 0x1000;
    SPU_REG(0x006) = SPU_SAMPLE_ADDR >> 3;
    SPU_REG(0x008) = 0x00FF;
    SPU_REG(0x00A) = 0x0000;
    /* Comes last because key on starts the voice from the address, pitch and envelope written
       above. */
    SPU_REG(0x188) = 0x0001; /* key on */
    check("spu_voice_setup", SPU_REG(0x006) == (SPU_SAMPLE_ADDR >> 3) && SPU_REG(0x004) == 0x1000);
    guest_printf("spu: voice 0 keyed on, %u bytes of sample\n", adpcm->length);
}

static void step_memcard(void) {
    uint32_t ev = bios_open_event(EV_CLASS_CARD, EV_SPEC_CARD_DONE, EV_MODE_MARK, 0);
    bios_enable_event(ev);
    /* After each card call the event is tested once, without polling, so an event not set by then
       counts as a failed transfer. */
    bios_card_read(CARD_PORT, 0, s_card[0]);
    int present = bios_test_event(ev) != 0;
    if (!check("memcard_present", present)) {
        bios_close_event(ev);
        return;
    }
    if (!check("memcard_formatted", demo_card_formatted(s_card[0]))) {
        bios_close_event(ev);
        return;
    }
    /* The first directory frame that is free or already the demo's. */
    int frame = 0;
    /* Frame 0 is the header, so the search covers 1 to 15 and ends at the first usable frame. */
    for (int f = 1; f < 16 && !frame; f++) {
        bios_card_read(CARD_PORT, (uint32_t)f, s_card[0]);
        if (bios_test_event(ev) && demo_card_frame_usable(s_card[0], DEMO_SAVE_NAME)) frame = f;
    }
    if (!check("memcard_free_block", frame != 0)) {
        bios_close_event(ev);
        return;
    }
    DemoSave save = {0, 0, 0, 0}, previous;
    /* A block is 64 sectors and directory frame n describes block n: frame 3 puts the data at
       sector 192. */
    uint32_t data_sector = (uint32_t)frame * 64u;
    bios_card_read(CARD_PORT, data_sector, s_card[1]);
    /* Carries the run count over from an earlier save: 4 becomes 5 below. Without a readable save
       it starts at 1. */
    if (bios_test_event(ev) && demo_save_decode(s_card[1], &previous)) save.runs = previous.runs;
    save.runs++;
    save.frames = s_vsync_callbacks;
    save.data_crc = s_file.crc;
    save.pad_buttons = pad_buttons();
    demo_card_dir_frame(DEMO_SAVE_NAME, s_card[0]);
    demo_save_encode(&save, s_card[1]);
    bios_card_write(CARD_PORT, (uint32_t)frame, s_card[0]);
    /* Tested between the two writes, so that success of the second cannot hide failure of the
       first. */
    int ok = bios_test_event(ev) != 0;
    bios_card_write(CARD_PORT, data_sector, s_card[1]);
    ok &= bios_test_event(ev) != 0;
    check("memcard_write", ok);
    /* Wipes the encoded save, so the comparison can only succeed with data that came back from the
       card. */
    memset(s_card[1], 0, sizeof s_card[1]);
    bios_card_read(CARD_PORT, data_sector, s_card[1]);
    DemoSave back;
    /* The order matters: back is looked at only after demo_save_decode has succeeded. */
    ok = bios_test_event(ev) != 0 && demo_save_decode(s_card[1], &back) && back.runs == save.runs &&
         back.data_crc == save.data_crc && back.frames == save.frames;
    guest_printf("memcard: save in block %d, run %u\n", frame, save.runs);
    check("memcard_read_back", ok);
    bios_close_event(ev);
}

static void step_frames(void) {
    uint32_t before = s_vsync_callbacks;
    /* Starts with the lower buffer because step_gpu drew its scene in the upper one. */
    int buffer = SCREEN_H;
    for (int frame = 1; frame <= DEMO_FRAMES; frame++) {
        gpu_set_draw_buffer(buffer);
        draw_scene(frame);
        bios_wait_event(s_ev_vsync);
        /* The buffer is shown only once drawing has finished, after the VSync wait. */
        gpu_wait_idle();
        gpu_show_buffer(buffer);
        /* Alternates between rows 240 and 0, so each frame is drawn in the buffer not on display. */
        buffer = SCREEN_H - buffer;
    }
    uint32_t seen = s_vsync_callbacks - before;
    guest_printf("frames: %d drawn over %u vsyncs, pad %04x, spu endx %04x\n", DEMO_FRAMES, seen,
                 pad_buttons(), SPU_REG(0x19C));
    /* Each frame waits for a VSync event; the first may already be pending. */
    check("frames_paced", seen >= (uint32_t)DEMO_FRAMES - 1u);
}

int main(void) {
    demo_script_init(&s_script);
    bios_printf("demo: start (console through the BIOS printf)\n");
#ifdef DEMO_LOOP_FRAMES
    /* The long-running variant: the whole sequence again until this many VSyncs have passed. */
    unsigned round = 0;
    for (;;) {
#endif
        while (s_script.step != DEMO_STEP_DONE) {
            guest_printf("demo: step %s\n", demo_step_name(s_script.step));
            switch (s_script.step) {
            case DEMO_STEP_VSYNC: step_vsync(); break;
            case DEMO_STEP_ROOT_COUNTER: step_root_counter(); break;
            case DEMO_STEP_PAD: step_pad(); break;
            case DEMO_STEP_CD_FILE: step_cd_file(); break;
            case DEMO_STEP_GTE: step_gte(); break;
            case DEMO_STEP_GPU: step_gpu(); break;
            case DEMO_STEP_SPU: step_spu(); break;
            case DEMO_STEP_MEMCARD: step_memcard(); break;
            case DEMO_STEP_FRAMES: step_frames(); break;
            default: break;
            }
            /* Saved first because demo_script_advance moves the step on; a jump from GPU straight
               to memory card means the SPU step was left out. */
            DemoStep from = s_script.step;
            if (demo_script_advance(&s_script) == DEMO_STEP_MEMCARD && from == DEMO_STEP_GPU)
                guest_printf("demo: step spu skipped (no sample from the CD)\n");
        }
        /* Undoes what step_pad and step_vsync set up; in the looping variant the next round opens
           the events again. */
        bios_stop_pad2();
        bios_close_event(s_ev_vsync_count);
        bios_close_event(s_ev_vsync);
#ifdef DEMO_LOOP_FRAMES
        guest_printf("demo: round %u done at vsync %u\n", ++round, s_vsync_callbacks);
        /* The VSync count is not reset between rounds, so the limit applies to the whole run. A
           failure ends it after the current round. */
        if (s_vsync_callbacks >= (uint32_t)DEMO_LOOP_FRAMES || s_script.failures) break;
        DemoScript again;
        demo_script_init(&again);
        /* Totals carry over into the fresh script. Failures need no copy, since the loop goes on
           only while they are 0. */
        again.checks = s_script.checks;
        again.skipped = s_script.skipped;
        s_script = again;
    }
#endif
    guest_printf("demo: %u checks, %u failed, %u skipped\n", s_script.checks, s_script.failures,
                 s_script.skipped);
    guest_printf("demo: end\n");
    return demo_script_exit_code(&s_script);
}
