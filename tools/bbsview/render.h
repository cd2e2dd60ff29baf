// Previews of a played display file: text for a terminal, a web page, and
// an ANSI translation for a picture renderer.
#pragma once

#include <map>
#include <string>

#include "tools/bbsview/avatar.h"

// A wait for Enter and a cleared screen show as a rule across the preview;
// Pauses false leaves out the waits, as a page for a web site would.
struct Look {
  bool Colour = false;
  bool Pauses = true;
};

// UTF-8 text, with ANSI colours when the look asks for them.
std::string ToText(const Screen& S, const Look& L);

// A self-contained HTML page: a monospace grid in the sixteen PC colours,
// one element for each run of cells drawn alike.  The title names the file
// and the screen's first line of text.
std::string ToHtml(const Screen& S, const std::string& FileName, const Look& L);

// The rows of that page, each cell run a span whose class's rule is added
// to Rules, for a page that shows a screen among other things; the page's
// style takes kHtmlScreenStyle and the rules.
std::string ToHtmlRows(const Screen& S, const Look& L, std::map<std::string, std::string>& Rules);
extern const char kHtmlScreenStyle[];

// Code page 437 bytes with ANSI colour sequences and CR LF line ends, one
// screen row a line, for a renderer in the classic PC font.
std::string ToAnsiArt(const Screen& S, const Look& L);

// The first row that shows any text, as UTF-8 without the blanks around it.
std::string FirstTextLine(const Screen& S);

// Text with the characters that HTML gives a meaning escaped.
std::string HtmlEscaped(const std::string& Text);

// The sixteen PC text colours as "#RRGGBB".
extern const char* const kPcColours[16];
