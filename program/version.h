// What every program of the project says of itself on --version.
#pragma once

#include <cstdio>

#include "platform/version.h"

// The one line of --version, the GNU way: "PROGRAM (bbsgraph) VERSION".
inline void PrintVersion(const char* Program) {
  std::printf("%s (bbsgraph) %s\n", Program, kVersion.c_str());
}
