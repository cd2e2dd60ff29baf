// A display file played onto an 80-column screen, as a caller's AVATAR
// terminal would show it, kept whole for previews.
//
// Understood: clear screen (^L), wait for Enter (^A), the AVATAR level 0
// codes (^V^A colour, with a colour byte escaped by 0x10; ^V^B blink;
// ^V^C..^V^F cursor moves; ^V^G clear to end of line; ^V^H position; ^Y
// repeat) and level 0+ (^V^I insert mode, ^V^J/^V^K scroll an area, ^V^L
// clear an area, ^V^M fill an area, ^V^N delete a character, ^V^Y repeat a
// pattern), and CR, LF, backspace and tab.  Every other byte is a code page
// 437 character.  A code that is unknown or cut short by the end of the
// file is shown in place as its bytes in hex, white on red.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maximus/maximus.h"

inline constexpr int kColumns = static_cast<int>(kScreenColumns);
inline constexpr std::uint8_t kDamagedAttr = 0x4F;

struct Cell {
  std::uint8_t Ch = ' ';
  std::uint8_t Attr = 0x07;
};

using Row = std::array<Cell, kColumns>;

enum class MarkKind { WaitForEnter, ClearScreen };

// A page break to show before row Before.
struct Mark {
  std::size_t Before;
  MarkKind Kind;
};

struct Screen {
  std::vector<Row> Rows;    // every row shown, the pages one after another
  std::vector<Mark> Marks;  // in order of Before
};

Screen PlayDisplayFile(const std::string& Bytes);

// The screens a caller with Rows rows sees, one after the other, each as it
// stands when the board waits for Enter: at the file's own waits, and
// whenever a page has run a screen less one row long (the board's "More"
// prompt takes the last row, and the cursor stays on it).  What has
// scrolled off the top is not on it.
Screen ScreensOfRows(const Screen& S, std::size_t Rows);
