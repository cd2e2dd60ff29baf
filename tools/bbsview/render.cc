#include "tools/bbsview/render.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

const char* const kUtf8[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// ANSI colour numbers of the PC colours 0 to 7, whose orders differ.
const int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kMarkAttr = 0x08;  // page breaks in dark grey

// One line of a preview: a row of the screen, or a page break.
struct Line {
  bool IsMark = false;
  MarkKind Kind = MarkKind::WaitForEnter;
  std::vector<Cell> Cells;
};

bool IsBlank(const Cell& C) { return C.Ch == ' ' && (C.Attr & 0x70) == 0; }

std::vector<Cell> Trimmed(const Row& R) {
  std::vector<Cell> Cells(R.begin(), R.end());
  while (!Cells.empty() && IsBlank(Cells.back())) Cells.pop_back();
  return Cells;
}

// The rows and page breaks in order, without the blank rows at the end and
// without a cleared screen that nothing follows.
std::vector<Line> Layout(const Screen& S, const Look& Lk) {
  std::size_t Used = S.Rows.size();
  while (Used > 0 && Trimmed(S.Rows[Used - 1]).empty()) --Used;
  std::vector<Line> Lines;
  std::size_t NextMark = 0;
  for (std::size_t R = 0; R <= Used; ++R) {
    for (; NextMark < S.Marks.size() && S.Marks[NextMark].Before <= R; ++NextMark) {
      MarkKind Kind = S.Marks[NextMark].Kind;
      if (R == Used && Kind == MarkKind::ClearScreen) continue;
      if (Kind == MarkKind::WaitForEnter && !Lk.Pauses) continue;
      Lines.push_back(Line{true, Kind, {}});
    }
    if (R < Used) Lines.push_back(Line{false, MarkKind::WaitForEnter, Trimmed(S.Rows[R])});
  }
  for (; NextMark < S.Marks.size() && Lk.Pauses; ++NextMark)
    if (S.Marks[NextMark].Kind == MarkKind::WaitForEnter)
      Lines.push_back(Line{true, MarkKind::WaitForEnter, {}});
  return Lines;
}

// A page break as a row of cells: a rule with its name in the middle.
std::vector<Cell> MarkCells(MarkKind Kind) {
  std::string Name = Kind == MarkKind::WaitForEnter ? " wait for Enter " : " screen cleared ";
  std::vector<Cell> Cells(kColumns - 1, Cell{0xC4, kMarkAttr});
  for (std::size_t I = 0; I < Name.size(); ++I)
    Cells[(Cells.size() - Name.size()) / 2 + I].Ch = static_cast<std::uint8_t>(Name[I]);
  return Cells;
}

const std::vector<Cell>& CellsOf(const Line& L, std::vector<Cell>& Scratch) {
  if (!L.IsMark) return L.Cells;
  Scratch = MarkCells(L.Kind);
  return Scratch;
}

std::string Sgr(std::uint8_t Attr, bool BrightAsBold) {
  int Fg = Attr & 0x0F, Bg = (Attr >> 4) & 0x07;
  std::string Code = "\x1b[0";
  if (Attr & 0x80) Code += ";5";
  if (BrightAsBold && Fg > 7) Code += ";1";
  Code += ";" + std::to_string((Fg > 7 && !BrightAsBold ? 90 : 30) + kAnsiOf[Fg & 7]);
  Code += ";" + std::to_string(40 + kAnsiOf[Bg]);
  return Code + "m";
}


// The CSS background that draws a block character in its colours, or ""
// for a character drawn as text.
std::string BlockBackground(const Cell& C) {
  std::string Fg = kPcColours[C.Attr & 0x0F], Bg = kPcColours[(C.Attr >> 4) & 0x07];
  switch (C.Ch) {
    case 0xDB: return Fg;
    case 0xDC: return "linear-gradient(" + Bg + " 50%," + Fg + " 50%)";
    case 0xDF: return "linear-gradient(" + Fg + " 50%," + Bg + " 50%)";
    case 0xDD: return "linear-gradient(to right," + Fg + " 50%," + Bg + " 50%)";
    case 0xDE: return "linear-gradient(to right," + Bg + " 50%," + Fg + " 50%)";
    default: return "";
  }
}

// How a cell is drawn on the page, as a CSS class: a letter for the way
// (text, or which block character) and the attribute in hex.
std::string CellClass(const Cell& C) {
  const char* Ways = "TBDULR";
  std::size_t Way = std::string("\xDB\xDC\xDF\xDD\xDE").find(static_cast<char>(C.Ch)) + 1;
  char Name[4];
  std::snprintf(Name, sizeof Name, "%c%02X", Ways[Way], C.Attr);
  return Name;
}

// The rule of that class: colours as text, or a block character as a
// background; left and right half blocks repeat cell by cell.
std::string ClassRule(const Cell& C) {
  std::string Block = BlockBackground(C);
  std::string Rule = "." + CellClass(C) + "{";
  if (Block.empty())
    Rule += std::string("color:") + kPcColours[C.Attr & 0x0F] +
            ";background:" + kPcColours[(C.Attr >> 4) & 0x07];
  else
    Rule += "background:" + Block + (C.Ch == 0xDD || C.Ch == 0xDE ? ";background-size:1ch 100%" : "");
  if (C.Attr & 0x80) Rule += ";animation:blink 1s step-start infinite";
  return Rule + "}\n";
}

// One element for each run of cells drawn alike; the rules of the classes
// used go to Rules, each once.
std::string HtmlRow(const std::vector<Cell>& Cells, std::map<std::string, std::string>& Rules) {
  std::string Out;
  for (std::size_t From = 0, To; From < Cells.size(); From = To) {
    std::string Class = CellClass(Cells[From]);
    std::string Text;
    for (To = From; To < Cells.size() && CellClass(Cells[To]) == Class; ++To)
      Text += BlockBackground(Cells[To]).empty() ? HtmlEscaped(kUtf8[Cells[To].Ch]) : " ";
    if (!Rules.count(Class)) Rules[Class] = ClassRule(Cells[From]);
    Out += "<span class=\"" + Class + "\">" + Text + "</span>";
  }
  return Out;
}

}  // namespace

std::string HtmlEscaped(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    switch (C) {
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '&': Out += "&amp;"; break;
      case '"': Out += "&quot;"; break;
      default: Out += C;
    }
  }
  return Out;
}

const char* const kPcColours[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

std::string ToText(const Screen& S, const Look& L) {
  std::string Out;
  std::vector<Cell> Scratch;
  for (const Line& Ln : Layout(S, L)) {
    int Last = -1;
    for (const Cell& C : CellsOf(Ln, Scratch)) {
      if (L.Colour && C.Attr != Last) Out += Sgr(C.Attr, false);
      Last = C.Attr;
      Out += kUtf8[C.Ch];
    }
    Out += L.Colour && Last >= 0 ? "\x1b[0m\n" : "\n";
  }
  return Out;
}

std::string FirstTextLine(const Screen& S) {
  for (const Row& R : S.Rows) {
    std::string Text;
    for (const Cell& C : Trimmed(R)) Text += kUtf8[C.Ch];
    std::size_t First = Text.find_first_not_of(' ');
    if (First != std::string::npos) return Text.substr(First);
  }
  return "";
}

std::string ToHtmlRows(const Screen& S, const Look& L, std::map<std::string, std::string>& Rules) {
  std::string Body;
  std::vector<Cell> Scratch;
  for (const Line& Ln : Layout(S, L)) Body += HtmlRow(CellsOf(Ln, Scratch), Rules) + "\n";
  return Body;
}

const char kHtmlScreenStyle[] =
    "pre{font:16px/16px \"DejaVu Sans Mono\",monospace;margin:0;color:#AAAAAA}\n"
    "pre span{display:inline-block;height:16px;white-space:pre;vertical-align:top}\n"
    "@keyframes blink{50%{color:transparent}}\n";

std::string ToHtml(const Screen& S, const std::string& FileName, const Look& L) {
  std::string Title = FileName;
  std::string First = FirstTextLine(S);
  if (!First.empty()) Title += ": " + First;
  std::map<std::string, std::string> Rules;
  std::string Body = ToHtmlRows(S, L, Rules);
  std::string Style;
  for (const auto& [Class, Rule] : Rules) Style += Rule;
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscaped(Title) +
         "</title>\n<style>\nbody{background:#000;margin:0;padding:16px}\n" + kHtmlScreenStyle +
         Style + "</style></head>\n<body><pre>" + Body + "</pre></body></html>\n";
}

std::string ToAnsiArt(const Screen& S, const Look& L) {
  std::string Out;
  std::vector<Cell> Scratch;
  for (const Line& Ln : Layout(S, L)) {
    const std::vector<Cell>& Cells = CellsOf(Ln, Scratch);
    int Last = -1;
    for (const Cell& C : Cells) {
      if (C.Attr != Last) Out += Sgr(C.Attr, true);
      Last = C.Attr;
      Out += static_cast<char>(C.Ch);
    }
    // A full row has wrapped to the next one already.
    Out += "\x1b[0m";
    if (Cells.size() < static_cast<std::size_t>(kColumns)) Out += "\r\n";
  }
  return Out;
}
