// Start-up problems the user must see: one "title: text" line on standard error and, when a
// window system can be used (not headless), an SDL warning box with the same texts.
#pragma once

#include <string>

void launcher_warning(const char* title, const char* text);
inline void launcher_warning(const std::string& title, const std::string& text) {
  launcher_warning(title.c_str(), text.c_str());
}

// A start-up failure the run cannot go past, shown in an error box (not headless) after its
// line was written; the box is the only addition, so the line is not repeated.
void launcher_failure_box(const char* title, const char* text);
