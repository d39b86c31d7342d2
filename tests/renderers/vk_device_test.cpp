// The Vulkan renderer's device side: what it picks from the driver's reports (device and queue
// family, image count, present mode, swapchain extent and format, depth-stencil format, the
// instance's extensions), the staging pool's best fit, and on lavapipe under validation the
// start-up and shutdown, the pool's seventeenth buffer, the work command buffer protocol and the
// GPU sync; and without a driver the one line saying which step failed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vk_renderer_suite.h"

extern "C" {
#include "gpu_state.h"
#include "vk_internal.h"
}

namespace {

// The queue capabilities a family needs to be picked in the cases below: one with graphics but no
// compute is passed over, just like one that cannot present.
constexpr VkQueueFlags kDraw = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;

// Builds the report of one made-up GPU. Each pair holds a family's queue flags and whether it can
// present, and the pair's place in the list is the family index: {transfer, kDraw} puts the
// drawing family at 1.
VkDeviceOffer offer(int discrete, std::vector<std::pair<VkQueueFlags, int>> families) {
    VkDeviceOffer o{};
    o.discrete = discrete;
    o.families = static_cast<uint32_t>(families.size());
    for (size_t i = 0; i < families.size(); ++i) {
        o.flags[i] = families[i].first;
        o.present[i] = families[i].second;
    }
    return o;
}

TEST(VkChoice, DeviceAndQueueFamily) {
    struct Case {
        const char* what;
        std::vector<VkDeviceOffer> devs;
        int device;
        uint32_t family;
    };
    // The expected device is an index into devs and the expected family an index within that
    // device, so a case with two devices can still expect family 0.
    const Case cases[] = {
        {"an integrated GPU before a discrete one: the discrete one",
         {offer(0, {{kDraw, 1}}), offer(1, {{VK_QUEUE_TRANSFER_BIT, 1}, {kDraw, 1}})},
         1,
         1},
        {"two discrete GPUs: the first", {offer(1, {{kDraw, 1}}), offer(1, {{kDraw, 1}})}, 0, 0},
        {"a graphics family that cannot present, then one that can: the later one",
         {offer(0, {{kDraw, 0}, {VK_QUEUE_TRANSFER_BIT, 1}, {kDraw, 1}})},
         0,
         2},
        {"graphics without compute cannot run the pack pass: the next family",
         {offer(0, {{VK_QUEUE_GRAPHICS_BIT, 1}, {kDraw, 1}})},
         0,
         1},
        {"a discrete GPU that cannot present loses to an integrated one that can",
         {offer(1, {{kDraw, 0}}), offer(0, {{kDraw, 1}})},
         1,
         0},
        {"nothing presents",
         {offer(1, {{kDraw, 0}}), offer(0, {{VK_QUEUE_COMPUTE_BIT, 1}})},
         -1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 99 is an index none of the cases expects, so a pick that returns a device but leaves the
        // family unwritten fails the comparison.
        uint32_t family = 99;
        const int d = vk_pick_device(c.devs.data(), static_cast<uint32_t>(c.devs.size()), &family);
        EXPECT_EQ(d, c.device);
        // With no device picked the family has no meaning, so the 0 in the last case is a filler
        // that is never compared.
        if (c.device >= 0) EXPECT_EQ(family, c.family);
    }
}

TEST(VkChoice, ImageCountAndPresentMode) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = 2;
    caps.maxImageCount = 0;  // no maximum
    // One image more than the minimum is asked for, 2 + 1 = 3, unless that passes a stated
    // maximum: with a maximum of 2 the answer drops back to 2. A maximum of 0 must not be used as
    // a limit, or the count would become 0.
    EXPECT_EQ(vk_image_count(&caps), 3u);
    caps.maxImageCount = 2;
    EXPECT_EQ(vk_image_count(&caps), 2u);
    caps.minImageCount = 9;  // more than the list holds: the caller refuses it
    caps.maxImageCount = 0;
    EXPECT_EQ(vk_image_count(&caps), 9u);

    const VkPresentModeKHR fifo_immediate[] = {VK_PRESENT_MODE_FIFO_KHR,
                                               VK_PRESENT_MODE_IMMEDIATE_KHR};
    const VkPresentModeKHR fifo_mailbox[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR};
    // The first argument chooses the preferred mode: 1 wants mailbox and 0 wants immediate. When
    // the list lacks that one the answer is FIFO, the mode Vulkan requires of every surface, even
    // if the other fast mode is on offer.
    EXPECT_EQ(vk_pick_present_mode(1, fifo_immediate, 2), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(vk_pick_present_mode(0, fifo_mailbox, 2), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(vk_pick_present_mode(1, fifo_mailbox, 2), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(vk_pick_present_mode(0, fifo_immediate, 2), VK_PRESENT_MODE_IMMEDIATE_KHR);
}

TEST(VkChoice, SwapchainExtentFollowsTheWindowWithinTheSurfaceLimits) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageExtent = {64, 48};
    caps.maxImageExtent = {1920, 1080};
    caps.currentExtent = {UINT32_MAX, UINT32_MAX};  // the surface leaves it to the window
    // Each side is clamped by itself, so 4000 x 600 becomes 1920 x 600 and keeps its height. A
    // window with either side 0 gives 0 x 0 instead of being raised to the 64 x 48 minimum.
    struct Case {
        int ww, wh;
        uint32_t w, h;
    } cases[] = {{800, 600, 800, 600},
                 {4000, 600, 1920, 600},
                 {10, 10, 64, 48},
                 {0, 0, 0, 0},
                 {800, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
        const VkExtent2D e = vk_swapchain_extent(&caps, c.ww, c.wh);
        EXPECT_EQ(e.width, c.w);
        EXPECT_EQ(e.height, c.h);
    }
    caps.currentExtent = {2000, 700};  // the surface's own size holds over the window's
    VkExtent2D e = vk_swapchain_extent(&caps, 640, 480);
    // The 2000 is cut to the surface's maximum of 1920 while 700 lies within the limits and stays.
    // The 640 x 480 window passed in has no influence here.
    EXPECT_EQ(e.width, 1920u);
    EXPECT_EQ(e.height, 700u);
    caps.currentExtent = {0, 0};  // a minimised window's surface
    e = vk_swapchain_extent(&caps, 640, 480);
    // Zero is not raised to minImageExtent, so the caller can tell that there is nothing to draw
    // to.
    EXPECT_EQ(e.width, 0u);
    EXPECT_EQ(e.height, 0u);
}

TEST(VkChoice, SurfaceAndDepthStencilFormats) {
    // The UNORM format stands second, so a pick that simply took the first entry would return the
    // SRGB one and fail.
    const VkSurfaceFormatKHR srgb_first[] = {
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    EXPECT_EQ(vk_pick_surface_format(srgb_first, 2).format, VK_FORMAT_B8G8R8A8_UNORM);
    const VkSurfaceFormatKHR other[] = {
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    // Without the preferred format in the list, the one the surface does offer is taken.
    EXPECT_EQ(vk_pick_surface_format(other, 1).format, VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    // An empty list must be handled without reading the null pointer; VK_FORMAT_UNDEFINED tells
    // the caller that nothing was found.
    EXPECT_EQ(vk_pick_surface_format(nullptr, 0).format, VK_FORMAT_UNDEFINED);

    const VkFormatFeatureFlags ds = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    const VkFormatFeatureFlags sampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    // The first argument holds the features of the 24-bit format, the second those of the 32-bit
    // float one. The 24-bit format wins whenever it can be a depth-stencil attachment. Being
    // sampled does not count, so the second call moves on to the float format, and with neither
    // usable the answer is still the 24-bit one.
    EXPECT_EQ(vk_pick_ds_format(ds, ds), VK_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(vk_pick_ds_format(sampled, ds | sampled), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(vk_pick_ds_format(0, 0), VK_FORMAT_D24_UNORM_S8_UINT);
}

TEST(VkChoice, InstanceTakesAtMostSixteenOfTheWindowsExtensions) {
    std::vector<std::string> names;
    std::vector<const char*> exts;
    for (int i = 0; i < 17; ++i) names.push_back("VK_EXT_test_" + std::to_string(i));
    // The pointers are taken in a second loop, once names has stopped growing: a push_back that
    // reallocates the vector moves the strings and can leave earlier c_str pointers dangling.
    for (const std::string& n : names) exts.push_back(n.c_str());
    VkApplicationInfo app;
    VkInstanceCreateInfo info;
    vk_instance_info(exts.data(), 17, &app, &info);
    EXPECT_EQ(info.enabledExtensionCount, 16u);
    // The info points at the caller's own array instead of a copy, and at the caller's app below,
    // so both must outlive its use. The cap works through the count alone: the seventeenth name
    // stays in the array but is not counted.
    EXPECT_EQ(info.ppEnabledExtensionNames, exts.data());
    EXPECT_EQ(info.enabledLayerCount, 0u);
    ASSERT_EQ(info.pApplicationInfo, &app);
    EXPECT_STREQ(app.pApplicationName, "zandrel");
    EXPECT_EQ(app.pEngineName, nullptr);
    EXPECT_EQ(app.apiVersion, static_cast<uint32_t>(VK_API_VERSION_1_1));
    vk_instance_info(exts.data(), 3, &app, &info);
    EXPECT_EQ(info.enabledExtensionCount, 3u);
}

TEST(VkMemory, FirstAllowedTypeWithEveryWantedProperty) {
    // vk_find_memory reads the device's memory types from the global s_memprops, so the test puts
    // a table of four there and restores the saved one at the end. The checks are EXPECT, not
    // ASSERT, because an early return would leave the made-up table behind.
    const VkPhysicalDeviceMemoryProperties saved = s_memprops;
    s_memprops = {};
    s_memprops.memoryTypeCount = 4;
    s_memprops.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    s_memprops.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    s_memprops.memoryTypes[2].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    s_memprops.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = 99;
    // Bit n of the mask allows type n. 0xF allows types 0 to 3: type 0 is not host visible, type 1
    // is visible but not coherent, so type 2 is the first that has both properties.
    EXPECT_EQ(vk_find_memory(0xF, host, &type), 1);
    EXPECT_EQ(type, 2u) << "visible alone is not enough";
    // 0x9 allows types 0 and 3, so type 2 is skipped although it has the wanted properties.
    EXPECT_EQ(vk_find_memory(0x9, host, &type), 1);
    EXPECT_EQ(type, 3u) << "only types the resource allows";
    // 0xE leaves out type 0, the first device-local one, and the search goes on to type 3.
    EXPECT_EQ(vk_find_memory(0xE, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type), 1);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(vk_find_memory(0x3, host, &type), 0);
    // Bit 4 lies one past the four types. No property is asked for, so the type count alone can
    // make this search fail.
    EXPECT_EQ(vk_find_memory(0x10, 0, &type), 0) << "a bit past the device's types";
    s_memprops = saved;
}

// A made-up handle that is not null marks a pool entry as occupied. It is compared or tested for
// null here and never passed to Vulkan.
VkBuffer fake_buffer(uintptr_t n) { return reinterpret_cast<VkBuffer>(n); }

TEST(VkStaging, BestFitIsTheSmallestFreeBufferThatHoldsTheRequest) {
    VkStagingEntry pool[VK_STAGING_POOL] = {};
    const VkDeviceSize kib = 1024;
    pool[0] = {fake_buffer(1), nullptr, 1024 * kib, nullptr, 0};
    pool[1] = {fake_buffer(2), nullptr, 64 * kib, nullptr, 0};
    // Entry 2 is left empty, so the search has to step over a gap to reach the entries behind it.
    pool[3] = {fake_buffer(3), nullptr, 16 * kib, nullptr, 0};
    pool[4] = {fake_buffer(4), nullptr, 64 * kib, nullptr, 0};
    EXPECT_EQ(vk_staging_pick(pool, 32 * kib), 1) << "64 KiB, not 1 MiB; the lower of two";
    EXPECT_EQ(vk_staging_pick(pool, 64 * kib), 1) << "an exact fit fits";
    pool[1].in_use = 1;
    // With entry 1 taken, the other 64 KiB buffer at 4 is the smallest that holds 32 KiB; the 16
    // KiB one at 3 is too small and the 1 MiB one at 0 is larger than needed.
    EXPECT_EQ(vk_staging_pick(pool, 32 * kib), 4) << "a buffer in use is not handed out";
    EXPECT_EQ(vk_staging_pick(pool, 2 * kib), 3);
    EXPECT_EQ(vk_staging_pick(pool, 2048 * kib), -1) << "nothing holds 2 MiB";
    pool[2].size = 4096 * kib;  // an empty entry's size means nothing
    // Entry 2 now claims 4 MiB but has no buffer, so the handle and not the size decides whether
    // an entry can be picked.
    EXPECT_EQ(vk_staging_pick(pool, 2048 * kib), -1);
}

// On lavapipe, under validation.
class VkDeviceLife : public vktest::VulkanSuite {
  protected:
    // Empties the staging pool (nothing may hold a buffer of it) so a test counts its own.
    static void empty_pool() {
        // The sync comes first because buffers on the pending list stay marked in use until it
        // runs; without it the check below could fail on them.
        vk_gpu_sync_internal();
        for (VkStagingEntry& e : s_staging_cache) {
            ASSERT_EQ(e.in_use, 0) << "a staging buffer is still held after start-up";
            // Once the pool is empty, new staging buffers fill it from entry 0 upwards. The tests
            // below rely on that when they index s_staging_cache directly.
            if (e.buf) staging_destroy(e.buf, e.mem);
        }
    }
};

// How many of the entry point table's members are set (every member is a function pointer).
size_t entry_points_set() {
    // Views the table as an array of plain function pointers, so the count needs no list of names
    // and a newly added entry point is counted too.
    PFN_vkVoidFunction fns[sizeof(VkApi) / sizeof(PFN_vkVoidFunction)];
    static_assert(sizeof fns == sizeof(VkApi));
    // Copying the bytes avoids reading the structure through a pointer of an unrelated type, which
    // the language does not allow.
    std::memcpy(fns, &vk_api, sizeof fns);
    size_t n = 0;
    for (PFN_vkVoidFunction f : fns) n += f != nullptr;
    return n;
}

TEST_F(VkDeviceLife, StartsWithItsLinesAndShutsDownTwiceToNothing) {
    const size_t entry_points = sizeof(VkApi) / sizeof(PFN_vkVoidFunction);
    EXPECT_EQ(entry_points_set(), entry_points) << "start-up left an entry point unfetched";
    vk_renderer_shutdown();
    // The loader library is gone: no entry point into it is kept.
    EXPECT_EQ(entry_points_set(), 0u);
    // The layer reports every object still alive when the device and instance go.
    EXPECT_EQ(vktest::validation_errors(), "") << "shutdown left objects behind";
    EXPECT_EQ(vk_renderer_ready(), 0);
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_ready, 0);
    EXPECT_EQ(s_dev, nullptr);
    EXPECT_EQ(s_swapchain, nullptr);
    EXPECT_EQ(s_vram_img, nullptr);
    EXPECT_EQ(s_vram_mem, nullptr);
    for (const VkStagingEntry& e : s_staging_cache) EXPECT_EQ(e.buf, nullptr);
    vk_renderer_shutdown();  // nothing left: does nothing
    EXPECT_EQ(s_dev, nullptr);

    testing::internal::CaptureStdout();
    const int ok = vk_renderer_init_context(window());
    // Lines may still sit in stdio's buffer; the flush moves them into the capture before it is
    // read.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << out;
    // Position 0 means that the device line comes before any other output. The text searched for
    // next starts with a line break, so the ready line must begin a line of its own.
    EXPECT_EQ(out.find("zandrel: vulkan: device = "), 0u) << out;
    EXPECT_NE(out.find("\nzandrel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines "
                       "ready\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(vk_renderer_ready(), 1);
    EXPECT_EQ(entry_points_set(), entry_points);
    EXPECT_EQ(s_ready, 1);
    EXPECT_EQ(s_sc_extent.width, 640u);
    EXPECT_EQ(s_sc_extent.height, 480u);
    EXPECT_GE(s_sc_count, 2u);
    EXPECT_LE(s_sc_count, static_cast<uint32_t>(VK_MAX_SC_IMAGES));
    EXPECT_TRUE(s_ds_format == VK_FORMAT_D24_UNORM_S8_UINT ||
                s_ds_format == VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_NE(s_vmap, nullptr);
    EXPECT_NE(s_tmap, nullptr);
    gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
}

// With everything the other parts make in use (draws, uploads, presents of VRAM, of a CPU frame
// and of black), shutdown first hands the GPU's pixels to the CPU VRAM, then leaves no object
// behind; and the renderer starts again.
TEST_F(VkDeviceLife, ShutdownAfterDrawingAndPresentingLeavesNothing) {
    gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    const uint16_t row[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    gr_vram_transfer_in(100, 100, 4, 1, row);
    vkb_wide_configure(428, 54);  // a native-wide surface drawn into as well
    ASSERT_GE(vkb_wide_set_target(0), 0);
    // Drawn while the wide surface is the target, yet looked up in VRAM after the shutdown: the
    // rectangle has to reach both.
    gr_draw_flat_rect(10, 10, 8, 8, 0x03E0);
    ASSERT_EQ(vk_renderer_present_wide(0, 0, 240, 0, 0, 0, 640, 480), 1);
    vkb_wide_disable_target();
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    std::vector<uint32_t> frame(64 * 48, 0xFF204080u);
    ASSERT_EQ(vk_renderer_present_cpu(frame.data(), 64, 48, 1, 0, 0, 640, 480), 1);
    gr_draw_flat_rect(20, 10, 4, 4, 0x7C00);  // drawn after the last present
    ASSERT_EQ(vk_renderer_present_blank(), 1);
    // The software back end takes over before the Vulkan one goes away, so no later drawing call
    // is routed to a renderer that has been shut down.
    gr_set_backend(GPU_BACKEND_SOFTWARE);

    vk_renderer_shutdown();
    EXPECT_EQ(vktest::validation_errors(), "") << "shutdown left objects behind";
    const uint16_t* v = gpu_get_vram();
    // VRAM is indexed as y * 1024 + x. (10, 10) lies in the green rectangle, (21, 10) in the blue
    // one drawn last, and (102, 100) is the third word of the transferred row.
    EXPECT_EQ(v[10 * 1024 + 10], 0x03E0);
    EXPECT_EQ(v[10 * 1024 + 21], 0x7C00) << "the CPU VRAM was made current before shutdown";
    EXPECT_EQ(v[100 * 1024 + 102], 0x7C00);

    ASSERT_EQ(vk_renderer_init_context(window()), 1);
    gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
    gr_set_backend(GPU_BACKEND_VULKAN);
    gpu_init();
    vk_renderer_restage_vram_after_savestate();
    gr_draw_flat_rect(30, 10, 2, 2, 0x001F);
    vk_renderer_sync_cpu();
    EXPECT_EQ(gpu_get_vram()[10 * 1024 + 30], 0x001F) << "the restarted renderer draws";
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0, 0, 640, 480), 1);
    vkb_wide_configure(0, 0);
    gr_set_backend(GPU_BACKEND_SOFTWARE);
}

TEST_F(VkDeviceLife, SeventeenthStagingBufferIsNotPooledAndGoesWhenReleased) {
    empty_pool();
    const VkDeviceSize kib = 1024;
    struct Pair {
        VkBuffer buf;
        VkDeviceMemory mem;
        void* map;
    };
    // 64 KiB and 1 MiB released: a 32 KiB request takes the 64 KiB buffer back.
    Pair a{}, b{}, c{};
    ASSERT_EQ(make_staging(64 * kib, &a.buf, &a.mem, &a.map), 1);
    ASSERT_EQ(make_staging(1024 * kib, &b.buf, &b.mem, &b.map), 1);
    ASSERT_NE(a.map, nullptr);
    ASSERT_NE(b.map, nullptr);
    staging_release(a.buf, a.mem);
    staging_release(b.buf, b.mem);
    const uint32_t allocs = s_perf_cur.alloc;
    ASSERT_EQ(make_staging(32 * kib, &c.buf, &c.mem, &c.map), 1);
    EXPECT_EQ(c.buf, a.buf);
    EXPECT_EQ(c.map, a.map);
    EXPECT_EQ(s_perf_cur.alloc, allocs) << "a pooled buffer is reused, not made";
    // c holds the same buffer as a, which was already released once, so this single release leaves
    // the pool with nothing in use, as empty_pool requires.
    staging_release(c.buf, c.mem);
    empty_pool();

    // Seventeen at once: the pool holds sixteen, the seventeenth is its user's alone.
    std::vector<Pair> held(17);
    const uint32_t before = s_perf_cur.alloc, before_kb = s_perf_cur.alloc_kb;
    for (Pair& p : held) ASSERT_EQ(make_staging(4 * kib + 100, &p.buf, &p.mem, &p.map), 1);
    EXPECT_EQ(s_perf_cur.alloc - before, 17u);
    // The counter adds whole KiB for each buffer: 4 * 1024 + 100 = 4196 bytes count as 4, so
    // seventeen buffers add 68 and the odd 100 bytes are dropped each time.
    EXPECT_EQ(s_perf_cur.alloc_kb - before_kb, 17u * 4u);
    // The first sixteen requests fill the entries in order. The last buffer must not appear in any
    // of them, or its release would return it to the pool instead of destroying it.
    for (int i = 0; i < VK_STAGING_POOL; ++i) {
        EXPECT_EQ(s_staging_cache[i].buf, held[i].buf);
        EXPECT_EQ(s_staging_cache[i].in_use, 1);
        EXPECT_NE(s_staging_cache[i].buf, held[16].buf);
    }
    static_cast<uint32_t*>(held[16].map)[0] = 0x12345678u;  // mapped and writable
    for (Pair& p : held) staging_release(p.buf, p.mem);
    for (const VkStagingEntry& e : s_staging_cache) EXPECT_EQ(e.in_use, 0);
    // The sixteen come back from the pool; the seventeenth was destroyed and is made anew.
    const uint32_t again = s_perf_cur.alloc;
    // 4096 bytes fit into the 4196-byte buffers kept from the first round, so sixteen requests are
    // served from the pool and one has to allocate.
    for (Pair& p : held) ASSERT_EQ(make_staging(4 * kib, &p.buf, &p.mem, &p.map), 1);
    EXPECT_EQ(s_perf_cur.alloc - again, 1u);
    for (Pair& p : held) staging_release(p.buf, p.mem);
    empty_pool();
}

TEST_F(VkDeviceLife, WorkBufferIsOpenedOnceAndSubmittedByTheSync) {
    // Submits anything start-up left open, so the counters below measure this test's work alone.
    vk_gpu_sync_internal();
    ASSERT_EQ(s_work_cb, nullptr);
    const VkPerfRecord before = s_perf_cur;
    VkCommandBuffer cb = vk_work_cb();
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(vk_work_cb(), cb) << "one open buffer until the next sync";
    // The counter follows the calls of vk_work_cb and not the buffers opened: two calls returned
    // the same buffer and still add 2.
    EXPECT_EQ(s_perf_cur.oneshot - before.oneshot, 2u);
    // Records a real layout change, so the submission has something to run. img_to is given the
    // address of the tracked layout, which must stay in step with what the recorded commands do to
    // the image.
    img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Recording alone does not tell the sync that there is work; this flag does, and the sync
    // clears it after submitting.
    vk_work_mark_pending();
    EXPECT_EQ(s_work_pending, 1);
    vk_gpu_sync_internal();
    EXPECT_EQ(s_work_cb, nullptr);
    EXPECT_EQ(s_work_pending, 0);
    EXPECT_EQ(s_perf_cur.submit - before.submit, 1u);
    EXPECT_EQ(s_perf_cur.sync - before.sync, 1u);
    // The next recording opens a fresh buffer from the reset pool.
    ASSERT_NE(vk_work_cb(), nullptr);
    img_to(s_work_cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_work_mark_pending();
    vk_gpu_sync_internal();
    // Both submissions are counted from the same starting record, so the second sync added exactly
    // one.
    EXPECT_EQ(s_perf_cur.submit - before.submit, 2u);
}

TEST_F(VkDeviceLife, SyncWithNothingRecordedReleasesStagingAndCompactsVertices) {
    empty_pool();
    vk_gpu_sync_internal();
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    ASSERT_EQ(make_staging(4096, &buf, &mem, &map), 1);
    // Hands the buffer over to the pending list: from here the next sync releases it, and the test
    // must not release it itself.
    vk_pending_add(buf, mem);
    // Records 0..9 were drawn; 10 and 11 wait for the next flush.
    s_vbase = 10;
    s_vcount = 2;
    s_vmap[10].x = 7.0f;
    s_vmap[11].x = 8.0f;
    s_tbase = 5;
    s_tcount = 1;
    s_tmap[5].u = 9.0f;
    s_ds_blit_idx = 5;
    // Taken after the staging buffer was made, so the differences below come from the sync alone.
    const VkPerfRecord before = s_perf_cur;
    vk_gpu_sync_internal();
    EXPECT_EQ(s_perf_cur.submit, before.submit) << "nothing recorded: no submission";
    EXPECT_EQ(s_perf_cur.sync - before.sync, 1u);
    EXPECT_EQ(s_staging_cache[0].buf, buf);
    EXPECT_EQ(s_staging_cache[0].in_use, 0) << "the pending buffer is back in the pool";
    EXPECT_EQ(s_vbase, 0u);
    EXPECT_EQ(s_vcount, 2u);
    EXPECT_EQ(s_vmap[0].x, 7.0f);
    EXPECT_EQ(s_vmap[1].x, 8.0f);
    EXPECT_EQ(s_tbase, 0u);
    EXPECT_EQ(s_tmap[0].u, 9.0f);
    EXPECT_EQ(s_ds_blit_idx, 0);
    // The waiting records are made up; clearing the counts keeps a later flush from drawing them.
    s_vcount = 0;
    s_tcount = 0;
    empty_pool();
}

TEST_F(VkDeviceLife, PendingListSyncsBeforeItWouldOverflow) {
    empty_pool();
    vk_gpu_sync_internal();
    VkBuffer buf;
    VkDeviceMemory mem;
    void* map;
    ASSERT_EQ(make_staging(4096, &buf, &mem, &map), 1);
    const uint32_t syncs = s_perf_cur.sync;
    // The list does not look for duplicates, so one buffer added again and again fills it without
    // making 1024 of them.
    for (int i = 0; i < VK_PENDING_MAX; ++i) vk_pending_add(buf, mem);
    EXPECT_EQ(s_perf_cur.sync, syncs) << "a full list is not yet synced";
    EXPECT_EQ(s_staging_cache[0].in_use, 1);
    vk_pending_add(buf, mem);
    EXPECT_EQ(s_perf_cur.sync - syncs, 1u) << "the 1025th pair syncs first";
    // The extra pair was added after the list had been emptied, so it is still waiting and needs a
    // sync of its own before the pool can be checked.
    vk_gpu_sync_internal();
    EXPECT_EQ(s_staging_cache[0].in_use, 0);
    empty_pool();
}

// The rebuild the presenters run after an out-of-date swapchain takes the window's new size.
TEST_F(VkDeviceLife, RebuiltSwapchainTakesTheWindowsNewSize) {
    ASSERT_TRUE(SDL_SetWindowSize(window(), 800, 600));
    // A resize is only a request to the window system; this waits until it has taken effect, so
    // the size read next is the new one.
    ASSERT_TRUE(SDL_SyncWindow(window()));
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(window(), &ww, &wh);
    ASSERT_EQ(ww, 800);
    // A swapchain may not be destroyed while submitted work still uses its images, so the device
    // has to be idle before anything below is released.
    vk_api.DeviceWaitIdle(s_dev);
    pp_release_swapchain();
    vk_api.DestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    // create_swapchain hands whatever s_swapchain holds to the new swapchain as the old one, so a
    // destroyed handle must not stay there.
    s_swapchain = VK_NULL_HANDLE;
    ASSERT_EQ(create_swapchain(), 1);
    EXPECT_NE(s_swapchain, nullptr);
    EXPECT_EQ(s_sc_extent.width, 800u);
    EXPECT_EQ(s_sc_extent.height, 600u);
    EXPECT_GE(s_sc_count, 2u);
    for (uint32_t i = 0; i < s_sc_count; ++i) EXPECT_NE(s_sc_images[i], nullptr);
    // Back at 640 x 480 with the old swapchain handed over instead of destroyed first.
    ASSERT_TRUE(SDL_SetWindowSize(window(), 640, 480));
    ASSERT_TRUE(SDL_SyncWindow(window()));
    const VkSwapchainKHR old = s_swapchain;
    ASSERT_EQ(create_swapchain(), 1);
    // The old swapchain still exists while its successor is made, so the two handles cannot be the
    // same.
    EXPECT_NE(s_swapchain, old);
    EXPECT_EQ(s_sc_extent.width, 640u);
    EXPECT_EQ(s_sc_extent.height, 480u);
}

// Without a Vulkan driver (the loader pointed at a driver file that does not exist) start-up
// fails with one line naming the step, and leaves nothing for shutdown.
TEST(VkDeviceNoDriver, StartUpSaysWhichStepFailed) {
    const std::string why = gltest::start_display();
    // A machine without the display program skips the test; any other reason why the display did
    // not start is a failure.
    if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    const std::string nothing = std::string("/nonexistent/zandrel_no_driver.json");
    const char* keep_icd = std::getenv("VK_ICD_FILENAMES");
    const char* keep_drv = std::getenv("VK_DRIVER_FILES");
    // The values are copied before setenv runs, because it may invalidate what getenv returned.
    // After that the two pointers serve only to tell whether a variable was set.
    const std::string icd = keep_icd ? keep_icd : "", drv = keep_drv ? keep_drv : "";
    // The loader knows the driver list under both names, so both are redirected; a real path left
    // in either could still lead it to a driver.
    setenv("VK_ICD_FILENAMES", nothing.c_str(), 1);
    setenv("VK_DRIVER_FILES", nothing.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    // No Vulkan flag: SDL would load the library for the window and refuse it.
    SDL_Window* w = SDL_CreateWindow("no vulkan", 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    testing::internal::CaptureStdout();
    const int ok = vk_renderer_init_context(w);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(vk_renderer_ready(), 0);
    // Which step fails first depends on the machine: the loader library may be missing altogether,
    // or load and then find no driver when the instance is created. The comparison is with the
    // whole output, so a second line would fail too.
    EXPECT_TRUE(out == "zandrel: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)\n" ||
                out == "zandrel: vulkan: vkCreateInstance failed\n")
        << out;
    EXPECT_EQ(s_instance, nullptr);
    EXPECT_EQ(s_dev, nullptr);
    vk_renderer_shutdown();  // nothing started: nothing to do
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The environment belongs to the whole process, and later tests need their driver again. A
    // variable that was not set before is removed, since an empty value is not the same as none.
    if (keep_icd)
        setenv("VK_ICD_FILENAMES", icd.c_str(), 1);
    else
        unsetenv("VK_ICD_FILENAMES");
    if (keep_drv)
        setenv("VK_DRIVER_FILES", drv.c_str(), 1);
    else
        unsetenv("VK_DRIVER_FILES");
}

}  // namespace
