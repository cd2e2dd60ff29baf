// Previews of a played display file: text for a terminal, a web page, and
// an ANSI translation for a picture renderer.
#pragma once

#include <string>

#include "tools/bbsview/avatar.h"

// UTF-8 text, with ANSI colours when Colour is set.  A wait for Enter and a
// cleared screen show as a rule across the screen.
std::string ToText(const Screen& S, bool Colour);

// A self-contained HTML page: a monospace grid in the sixteen PC colours.
std::string ToHtml(const Screen& S, const std::string& Title);

// Code page 437 bytes with ANSI colour sequences and CR LF line ends, one
// screen row a line, for a renderer in the classic PC font.
std::string ToAnsiArt(const Screen& S);

// The sixteen PC text colours as "#RRGGBB".
extern const char* const kPcColours[16];
