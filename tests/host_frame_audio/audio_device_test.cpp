// The SDL audio device layer and the audio start-up on SDL's disk driver: one stream at a time,
// queueing and clearing, the feed asking the fill callback in 16 KiB pieces, the operations
// after close, and start-up opening the device at the configured rate with the resampling ring.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <vector>

#include "audio_pump.h"
#include "host_audio_device.h"
#include "host_input_audio_start.h"
#include "host_settings.h"
#include "temp_dir.h"
#include "host_audio_state.h"

namespace {

// File scope, because record_fill is a plain function pointer with no test object to reach. SetUp
// empties the list so that sizes from an earlier test can't leak into the comparison.
std::vector<int> s_fill_sizes;
void record_fill(void*, uint8_t* stream, int len) {
    s_fill_sizes.push_back(len);
    for (int i = 0; i < len; ++i) stream[i] = static_cast<uint8_t>(i);
}

struct AudioDevice : ::testing::Test {
    void SetUp() override {
        // SDL picks its audio driver while the subsystem starts, so both hints must be set before
        // SDL_InitSubSystem. The disk driver writes samples to a file, so the tests need no sound
        // hardware.
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
        SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, (dir / "out.raw").c_str());
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        s_fill_sizes.clear();
    }
    void TearDown() override {
        // The feed test leaves its device open, so the close happens here, before the audio
        // subsystem it belongs to shuts down.
        psx_sdl_audio_close(0);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
    }
    static PsxAudioSpec request(int rate, void (*cb)(void*, uint8_t*, int)) {
        PsxAudioSpec r{};
        r.rate = rate;
        r.format = SDL_AUDIO_S16LE;
        r.channels = 2;
        r.buffer_frames = 1024;
        r.callback = cb;
        return r;
    }
    // A fixture member is built before SetUp and destroyed after TearDown, so the folder outlives
    // SDL's use of out.raw.
    zandrel_test::TempDir dir{"audio-device"};
};

TEST_F(AudioDevice, OneStreamQueueClearAndClose) {
    const PsxAudioSpec req = request(44100, nullptr);
    PsxAudioSpec got{};
    // Starts non-null so that the null check below proves the open call wrote this field too.
    got.userdata = &got;
    const uint32_t dev = psx_sdl_audio_open(&req, &got);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    EXPECT_EQ(got.rate, 44100);
    EXPECT_EQ(got.format, SDL_AUDIO_S16LE);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.buffer_frames, 1024);
    EXPECT_EQ(got.userdata, nullptr);
    EXPECT_EQ(psx_sdl_audio_open(&req, nullptr), 0u);  // a second stream is refused
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);

    // 2000 samples of 2 bytes make the 4000 bytes queued below, or 1000 stereo frames: the queue
    // calls count bytes. The device is not resumed in this test, so the full amount is still there
    // when it is read back.
    std::vector<int16_t> frames(2000, 100);
    EXPECT_EQ(psx_sdl_audio_queue(dev, frames.data(), 4000), 0);  // the first stream still works
    EXPECT_EQ(psx_sdl_audio_queued_size(), 4000);
    psx_sdl_audio_clear();
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
    psx_sdl_audio_close(dev);
    EXPECT_EQ(psx_sdl_audio_queue(dev, frames.data(), 4000), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 0);
    EXPECT_EQ(psx_sdl_audio_resume(dev), -1);
    psx_sdl_audio_lock(dev);  // nothing to lock: no effect
    psx_sdl_audio_unlock(dev);
}

TEST_F(AudioDevice, FeedAsksTheCallbackIn16KiBPieces) {
    const PsxAudioSpec req = request(44100, record_fill);
    ASSERT_NE(psx_sdl_audio_open(&req, nullptr), 0u)
        << SDL_GetError();  // paused: the feed is ours to call
    // Input and output formats are the same, so the stream converts nothing and its queued size
    // equals the bytes fed.
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
    SDL_AudioStream* sink = SDL_CreateAudioStream(&spec, &spec);
    ASSERT_NE(sink, nullptr);
    // 20000 bytes split into one full piece of 16384 and a remainder of 3616.
    psx_sdl3_audio_feed(nullptr, sink, 20000, 20000);
    EXPECT_EQ(s_fill_sizes, (std::vector<int>{16384, 3616}));
    EXPECT_EQ(SDL_GetAudioStreamQueued(sink), 20000);
    SDL_DestroyAudioStream(sink);
}

TEST_F(AudioDevice, StartUpOpensTheConfiguredRateWithTheRingAndStopFreesIt) {
    // Differs from the 44100 Hz source rate, so the two ring rates checked below can't be
    // confused.
    host_settings().audio_freq = 48000;
    testing::internal::CaptureStdout();
    host_audio_start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(host_audio_state().device, 0u);
    EXPECT_EQ(host_audio_state().drc_ready, 1);
    EXPECT_EQ(host_audio_state().host_rate, 48000);
    EXPECT_DOUBLE_EQ(s_drc.cfg.dst_rate, 48000.0);
    EXPECT_DOUBLE_EQ(s_drc.cfg.src_rate, 44100.0);
    EXPECT_NE(out.find("zandrel: audio output 48000 Hz stereo (resampling ring; device "
                       "SDL_AUDIO_S16LE, 48000 Hz, 2 channels)"),
              std::string::npos)
        << out;
    testing::internal::CaptureStdout();
    host_audio_stop();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("zandrel: audio ring: "),
              std::string::npos);
    EXPECT_EQ(host_audio_state().device, 0u);
    EXPECT_EQ(host_audio_state().drc_ready, 0);
    EXPECT_EQ(s_drc.ring, nullptr);
    // Settings are shared by the whole process. The checks above are all EXPECTs, so a failed one
    // still reaches this restore.
    host_settings().audio_freq = 44100;
}

}  // namespace
