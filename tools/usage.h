// The command-line error of the operator's helpers, the GNU way: what is
// wrong, the usage line, where to read more, on standard error; exit code 2.
#pragma once

#include <cstdio>
#include <string>

inline constexpr int kExitCommandLine = 2;

inline int CommandLineError(const char* Program, const char* Usage, const std::string& What) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", Program, What.c_str(),
               Usage, Program);
  return kExitCommandLine;
}
