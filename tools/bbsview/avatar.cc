#include "tools/bbsview/avatar.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kCtrlA = 0x01, kCtrlL = 0x0C, kCtrlV = 0x16, kCtrlY = 0x19;
constexpr std::uint8_t kDefaultAttr = 0x03;  // what a cleared AVATAR screen starts with

struct Player {
  explicit Player(const std::string& Bytes) : In(Bytes) {}

  const std::string& In;
  std::size_t At = 0;
  Screen Out;
  std::size_t Top = 0;  // first row of the current page
  int Y = 0, X = 0;     // cursor within the page
  std::uint8_t Attr = 0x07;
  std::uint8_t ScreenAttr = 0x07;  // what the screen was cleared to
  bool Insert = false;

  bool More(std::size_t N = 1) const { return At + N <= In.size(); }
  std::uint8_t Next() { return static_cast<std::uint8_t>(In[At++]); }

  Row& RowAt(int PageRow) {
    std::size_t Index = Top + static_cast<std::size_t>(std::max(PageRow, 0));
    while (Out.Rows.size() <= Index) {
      Row Blank;
      for (Cell& C : Blank) C.Attr = ScreenAttr;
      Out.Rows.push_back(Blank);
    }
    return Out.Rows[Index];
  }

  void Put(std::uint8_t Ch, std::uint8_t CellAttr) {
    Row& R = RowAt(Y);
    if (Insert) std::copy_backward(R.begin() + X, R.end() - 1, R.end());
    R[static_cast<std::size_t>(X++)] = Cell{Ch, CellAttr};
    // A caller's PC terminal wraps as soon as the last column is written,
    // so a line of exactly 80 columns and its CR LF leave a blank row.
    if (X >= kColumns) {
      X = 0;
      ++Y;
    }
  }

  void Visible(const std::string& Text) {
    for (char C : Text) Put(static_cast<std::uint8_t>(C), kDamagedAttr);
  }

  // Shows the bytes from From to the present position as damaged.
  void Damaged(std::size_t From) {
    std::string Hex = "<";
    for (std::size_t I = From; I < At; ++I) {
      char Buf[4];
      std::snprintf(Buf, sizeof Buf, I == From ? "%02X" : " %02X",
                    static_cast<std::uint8_t>(In[I]));
      Hex += Buf;
    }
    Visible(Hex + ">");
  }

  void ClearScreen() {
    bool HasContent = Out.Rows.size() > Top;
    if (HasContent) Out.Marks.push_back({Out.Rows.size(), MarkKind::ClearScreen});
    Top = Out.Rows.size();
    X = Y = 0;
    Attr = ScreenAttr = kDefaultAttr;
  }

  void WaitForEnter() {
    Out.Marks.push_back({Top + static_cast<std::size_t>(Y) + (X > 0 ? 1 : 0),
                         MarkKind::WaitForEnter});
  }

  void Fill(int Rows, int Cols, std::uint8_t Ch, std::uint8_t CellAttr) {
    for (int R = 0; R < Rows; ++R)
      for (int C = X; C < std::min(X + Cols, kColumns); ++C)
        RowAt(Y + R)[static_cast<std::size_t>(C)] = Cell{Ch, CellAttr};
  }

  // Scrolls the area (1-based, inclusive) by Lines: up when Up, else down.
  void Scroll(bool Up, int Lines, int Upper, int Left, int Lower, int Right) {
    Upper = std::max(Upper, 1) - 1;
    Lower = std::max(Lower, 1) - 1;
    Left = std::clamp(Left, 1, kColumns) - 1;
    Right = std::clamp(Right, 1, kColumns) - 1;
    if (Upper > Lower || Left > Right) return;
    RowAt(Lower);  // makes every row of the area exist before any is touched
    auto Line = [&](int R) { return Out.Rows.begin() + static_cast<long>(Top) + R; };
    for (int Step = 0; Step < Lines; ++Step) {
      int From = Up ? Upper : Lower, To = Up ? Lower : Upper, Dir = Up ? 1 : -1;
      for (int R = From; R != To; R += Dir)
        std::copy(Line(R + Dir)->begin() + Left, Line(R + Dir)->begin() + Right + 1,
                  Line(R)->begin() + Left);
      for (int C = Left; C <= Right; ++C) (*Line(To))[static_cast<std::size_t>(C)] = Cell{' ', Attr};
    }
  }

  void Repeat(const std::string& Pattern, int Count) {
    for (int I = 0; I < Count; ++I)
      for (char C : Pattern) Put(static_cast<std::uint8_t>(C), Attr);
  }

  void Avatar(std::size_t From);
  void Play();
};

// Number of parameter bytes each ^V command takes, -1 for unknown; ^V^Y
// is handled apart, its length being in its first parameter.
int ParamCount(std::uint8_t Cmd) {
  switch (Cmd) {
    case 0x01: return 1;
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0E:
      return 0;
    case 0x08: return 2;
    case 0x0A: case 0x0B: return 5;
    case 0x0C: return 3;
    case 0x0D: return 4;
    default: return -1;
  }
}

void Player::Avatar(std::size_t From) {
  if (!More()) return Damaged(From);
  std::uint8_t Cmd = Next();
  // Any other command ends insert mode, but for the pattern repeat, which
  // AVATAR level 0+ lets insert as characters do.
  if (Cmd != 0x09 && Cmd != 0x19) Insert = false;
  if (Cmd == 0x19) {  // ^V^Y: pattern length, pattern, count
    if (!More()) return Damaged(From);
    std::size_t Len = Next();
    if (!More(Len + 1)) {
      At = In.size();
      return Damaged(From);
    }
    std::string Pattern = In.substr(At, Len);
    At += Len;
    return Repeat(Pattern, Next());
  }
  int Count = ParamCount(Cmd);
  if (Count < 0) return Damaged(From);
  if (Cmd == 0x01 && More() && static_cast<std::uint8_t>(In[At]) == 0x10) ++Count;
  if (!More(static_cast<std::size_t>(Count))) {
    At = In.size();
    return Damaged(From);
  }
  std::uint8_t P[5] = {};
  for (int I = 0; I < Count; ++I) P[I] = Next();
  switch (Cmd) {
    case 0x01: Attr = Count == 2 ? P[1] : P[0]; break;  // 0x10 escapes the colour byte
    case 0x02: Attr |= 0x80; break;
    case 0x03: Y = std::max(Y - 1, 0); break;
    case 0x04: ++Y; break;
    case 0x05: X = std::max(X - 1, 0); break;
    case 0x06: X = std::min(X + 1, kColumns - 1); break;
    case 0x07: Fill(1, kColumns, ' ', Attr); break;
    case 0x08:
      Y = std::max(P[0] - 1, 0);
      X = std::clamp(P[1] - 1, 0, kColumns - 1);
      break;
    case 0x09: Insert = true; break;
    case 0x0A: case 0x0B: Scroll(Cmd == 0x0A, P[0], P[1], P[2], P[3], P[4]); break;
    case 0x0C: Attr = P[0]; Fill(P[1], P[2], ' ', P[0]); break;
    case 0x0D: Attr = P[0]; Fill(P[2], P[3], P[1], P[0]); break;
    case 0x0E: {
      Row& R = RowAt(Y);
      std::copy(R.begin() + X + 1, R.end(), R.begin() + X);
      R.back() = Cell{' ', Attr};
      break;
    }
  }
}

void Player::Play() {
  while (More()) {
    std::size_t From = At;
    std::uint8_t B = Next();
    switch (B) {
      case kCtrlL: Insert = false; ClearScreen(); break;
      case kCtrlA: WaitForEnter(); break;
      case kCtrlV: Avatar(From); break;
      case kCtrlY:
        if (!More(2)) {
          At = In.size();
          Damaged(From);
        } else {
          std::uint8_t Ch = Next();
          Repeat(std::string(1, static_cast<char>(Ch)), Next());
        }
        break;
      case '\r': X = 0; break;
      case '\n': ++Y; break;
      case '\b': X = std::max(X - 1, 0); break;
      case '\t': X = std::min((X / 8 + 1) * 8, kColumns - 1); break;
      case 0x07: break;  // the bell
      default: Put(B, Attr);
    }
  }
}

}  // namespace

Screen PlayDisplayFile(const std::string& Bytes) {
  Player P(Bytes);
  P.Play();
  return P.Out;
}

Screen ScreensOfRows(const Screen& S, std::size_t Rows) {
  Screen Out;
  // The board pauses once a screen less one row has gone by: its prompt
  // stands on the last row, where the cursor stays (measured on the board
  // through a caller's terminal: 23 rows, then "More [Y,n,=]?" on row 24).
  // At the file's own waits the cursor stands on the row below the last
  // line end, the screen's last.
  const std::size_t Window = Rows > 1 ? Rows - 1 : 1;
  std::vector<std::size_t> Starts{0};
  for (const Mark& M : S.Marks)
    if (M.Kind == MarkKind::ClearScreen) Starts.push_back(M.Before);
  Starts.push_back(S.Rows.size());
  auto Show = [&](std::size_t From, std::size_t To) {
    for (std::size_t R = From; R < To; ++R) Out.Rows.push_back(S.Rows[R]);
  };
  for (std::size_t Page = 0; Page + 1 < Starts.size(); ++Page) {
    std::size_t Begin = Starts[Page], End = Starts[Page + 1];
    if (Page > 0) Out.Marks.push_back({Out.Rows.size(), MarkKind::ClearScreen});
    std::size_t Last = Begin;  // where the last pause stood
    auto Pause = [&](std::size_t At) {
      Show(std::max(Begin, At > Window ? At - Window : 0), At);
      Out.Marks.push_back({Out.Rows.size(), MarkKind::WaitForEnter});
      Last = At;
    };
    for (std::size_t R = Begin; R <= End; ++R) {
      if (R - Last == Window && R < End) Pause(R);  // the board's own "More"
      for (const Mark& M : S.Marks)
        if (M.Kind == MarkKind::WaitForEnter && M.Before == R && R > Begin) Pause(R);
    }
    if (End > Last) Show(std::max(Begin, End > Rows ? End - Rows : 0), End);
  }
  return Out;
}
