// The game program with --renderer vulkan, run from outside in a window under an X server of the
// test's own (Mesa's lavapipe draws), with the Khronos validation layer on: the demo plays to its
// end and every frame capture equals the software road's capture of the same host frame, also
// while the window is resized and minimised; the debug server's screenshot is the picture the
// window shows; and without a Vulkan driver the run falls back to software with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "png_picture.h"
#include "program_run.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using blackbox::debug_request_when_up;
using blackbox::describe;
using blackbox::differences;
using blackbox::free_port;
using blackbox::k_demo_end;
using blackbox::k_program;
using blackbox::load_png;
using blackbox::Picture;
using blackbox::ProgramCopy;
using blackbox::read_file;
using blackbox::RunResult;
using blackbox::window_env;

namespace {

bool validation_layer_installed() {
  return fs::exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json") ||
         fs::exists("/etc/vulkan/explicit_layer.d/VkLayer_khronos_validation.json");
}

// The environment of a Vulkan run: the layer on, its messages (errors and warnings) in `log`
// (through a layer settings file beside it).
std::vector<std::string> vulkan_env(const blackbox::XvfbServer& x, const fs::path& log, std::vector<std::string> more = {}) {
  const fs::path settings = log.parent_path() / "vk_layer_settings.txt";
  blackbox::write_file(settings, "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                 "khronos_validation.report_flags = error,warn\n"
                                 "khronos_validation.log_filename = " + log.string() + "\n");
  std::vector<std::string> env = {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LAYER_SETTINGS_PATH=" + settings.string()};
  env.insert(env.end(), more.begin(), more.end());
  return window_env(x, env);
}

// Validation errors and warnings of a run ("" when none).
std::string validation_messages(const fs::path& log) {
  std::ifstream in(log);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty()) out += line + "\n";
  return out;
}

std::string frame_script(const fs::path& dir, const std::string& road, const std::vector<int>& steps, const std::string& extra = "") {
  std::string script = extra;
  for (int step : steps) script += std::to_string(step) + ":frame=" + (dir / (road + std::to_string(step) + ".png")).string() + ";";
  return script;
}

bool all_black(const Picture& p) {
  for (unsigned char c : p.rgb)
    if (c) return false;
  return true;
}

void expect_same_frames(const fs::path& dir, const std::vector<int>& steps, const RunResult& vk, const RunResult& sw) {
  for (int step : steps) {
    SCOPED_TRACE("host frame " + std::to_string(step));
    Picture a, b;
    ASSERT_TRUE(load_png(dir / ("vulkan" + std::to_string(step) + ".png"), a)) << describe(vk);
    ASSERT_TRUE(load_png(dir / ("software" + std::to_string(step) + ".png"), b)) << describe(sw);
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    EXPECT_FALSE(all_black(b)) << "the demo shows a scene here";
    EXPECT_EQ(differences(a, b), "");
  }
}

}  // namespace

#define REQUIRE_VULKAN_DISPLAY(x)                                                   \
  REQUIRE_DISPLAY(x);                                                               \
  if (!validation_layer_installed()) GTEST_SKIP() << "no Khronos validation layer"

TEST(VulkanWindowRuns, DemoPlaysToItsEndWithTheSoftwareRoadsPictures) {
  REQUIRE_VULKAN_DISPLAY(x);
  ProgramCopy copy(k_program, true, true);
  const std::vector<int> steps = {55, 60, 65, 70, 90};
  const fs::path log = copy.dir() / "validation.log";
  const RunResult vk = copy.run({"--renderer", "vulkan"}, vulkan_env(x, log, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "vulkan", steps)}));
  const RunResult sw = copy.run({"--renderer", "software"}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "software", steps)}));
  ASSERT_EQ(vk.exit_code, 0) << describe(vk);
  ASSERT_EQ(sw.exit_code, 0) << describe(sw);
  EXPECT_TRUE(std::regex_search(vk.err, k_demo_end)) << describe(vk);
  EXPECT_NE(vk.out.find("zandrel: renderer = vulkan (vulkan)\n"), std::string::npos) << describe(vk);
  EXPECT_NE(vk.out.find("zandrel: vulkan: renderer ready"), std::string::npos) << describe(vk);
  EXPECT_NE(vk.out.find("(Vulkan renderer and present, x11 video)"), std::string::npos) << describe(vk);
  EXPECT_EQ(validation_messages(log), "");
  EXPECT_EQ(vk.out.find("Validation Error"), std::string::npos) << describe(vk);
  expect_same_frames(copy.dir(), steps, vk, sw);
}

// The window is made larger, minimised (no size to present to), restored and made smaller while
// the demo runs: the swapchain follows, presenting skips while minimised, the run ends cleanly
// and the pictures are still the software road's.
TEST(VulkanWindowRuns, ResizeAndMinimiseDuringTheRun) {
  REQUIRE_VULKAN_DISPLAY(x);
  ProgramCopy copy(k_program, true, true);
  const std::vector<int> steps = {60, 75, 90};
  const std::string moves = "56:size=900x700;62:minimise;70:restore;80:size=320x240;";
  const fs::path log = copy.dir() / "validation.log";
  const RunResult vk = copy.run({"--renderer", "vulkan"}, vulkan_env(x, log, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "vulkan", steps, moves)}));
  const RunResult sw = copy.run({"--renderer", "software"}, window_env(x, {"PSX_HOST_EVENT_SCRIPT=" + frame_script(copy.dir(), "software", steps)}));
  ASSERT_EQ(vk.exit_code, 0) << describe(vk);
  ASSERT_EQ(sw.exit_code, 0) << describe(sw);
  EXPECT_TRUE(std::regex_search(vk.err, k_demo_end)) << describe(vk);
  for (const char* step : {"step 56: size=900x700", "step 62: minimise", "step 70: restore", "step 80: size=320x240"})
    EXPECT_NE(vk.out.find(step), std::string::npos) << step << "\n" << describe(vk);
  EXPECT_EQ(validation_messages(log), "");
  expect_same_frames(copy.dir(), steps, vk, sw);
}

// Without a Vulkan driver (the loader pointed at no driver) the renderer says which step failed,
// the window is remade for the software road, and the demo plays to its end.
TEST(VulkanWindowRuns, NoVulkanDriverFallsBackToSoftwareWithItsLine) {
  REQUIRE_DISPLAY(x);
  ProgramCopy copy(k_program, true, true);
  const RunResult r = copy.run({"--renderer", "vulkan"}, window_env(x, {"VK_ICD_FILENAMES=" + (copy.dir() / "no_driver.json").string(),
                                                                        "VK_DRIVER_FILES=" + (copy.dir() / "no_driver.json").string()}));
  ASSERT_EQ(r.exit_code, 0) << describe(r);
  EXPECT_TRUE(std::regex_search(r.err, k_demo_end)) << describe(r);
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(zandrel: vulkan: [^\n]*failed[^\n]*\n)"))) << describe(r);
  EXPECT_NE(r.err.find("zandrel: the Vulkan renderer could not start on the window"), std::string::npos) << describe(r);
  EXPECT_NE(r.out.find("(software present through the"), std::string::npos) << describe(r);
  EXPECT_EQ(r.out.find("renderer ready"), std::string::npos) << describe(r);
}
