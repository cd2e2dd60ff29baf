// A picture of a played display file, drawn by libansilove in the PC font
// from its ANSI translation: 8 by 16 pixels a character cell.
#pragma once

#include <string>

#include "tools/bbsview/avatar.h"
#include "tools/bbsview/render.h"

// Writes the picture to Path; false with Error set when it cannot.
bool WritePng(const Screen& S, const Look& L, const std::string& Path, std::string& Error);
