// The version, set once by the build from the project's version, and the
// notice that closes the footer line of both display files.
#pragma once

#include <string>

inline const std::string kVersion = BBS_VERSION;
inline const std::string kFooterNotice = "(C) 2026 the authors";
