// What both programs say of themselves: the version, set once by the build
// from the project's version, and the notice that closes the footer line of
// both display files.
#pragma once

#include <cstdio>
#include <string>

inline const std::string kVersion = BBS_VERSION;
inline const std::string kFooterNotice = "(C) 2026 the authors";

// The one line of --version, the GNU way: "PROGRAM (bbsgraph) VERSION".
inline void PrintVersion(const char* Program) {
  std::printf("%s (bbsgraph) %s\n", Program, kVersion.c_str());
}
