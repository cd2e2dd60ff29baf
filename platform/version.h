// The version, set once by the build from the project's version.
#pragma once

#include <string>

inline const std::string kVersion = BBS_VERSION;
