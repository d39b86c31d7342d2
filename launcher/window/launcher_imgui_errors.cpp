// Dear ImGui's own error reports (a Begin without its End, a stack left unbalanced, ...) on
// standard error. ImGui recovers from them and writes them to its debug log, which it copies to
// standard output only; the launcher forwards each new line of that log to standard error, so a
// run says what went wrong where errors belong and its tests can fail on it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_window.h"

void launcher_imgui_errors_begin(void) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Errors only, and not to the terminal: launcher_imgui_errors_report writes them.
  g.DebugLogFlags = ImGuiDebugLogFlags_EventError;
  // Recover and report rather than stop the player's launcher on a screen's mistake.
  g.IO.ConfigErrorRecoveryEnableAssert = false;
  g.IO.ConfigErrorRecoveryEnableDebugLog = true;
}

int launcher_imgui_errors_report(void) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || ctx->DebugLogBuf.empty()) return 0;
  const std::string text(ctx->DebugLogBuf.c_str(), static_cast<size_t>(ctx->DebugLogBuf.size()));
  ctx->DebugLogBuf.clear();
  ctx->DebugLogIndex.clear();
  int lines = 0;
  size_t at = 0;
  static const char kTag[] = "[imgui-error] ";
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Each log line begins with ImGui's frame number ("[00042] ").
    if (line.size() > 8 && line[0] == '[' && line[6] == ']' && line[7] == ' ') line.erase(0, 8);
    if (line.rfind(kTag, 0) == 0) line.erase(0, sizeof kTag - 1);
    if (line.empty()) continue;
    std::fprintf(stderr, "[launcher] %s%s\n", kTag, line.c_str());
    ++lines;
  }
  return lines;
}
