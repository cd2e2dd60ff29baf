#include "tools/bbsview/avatar.h"

#include <gtest/gtest.h>

#include "maximus/maximus.h"
#include "tools/bbsview/render.h"

namespace {

// The characters of row R as text, and their attributes as two hex digits
// each, for compact expectations.
std::string Text(const Screen& S, std::size_t R) {
  std::string T;
  for (const Cell& C : S.Rows.at(R)) T += static_cast<char>(C.Ch);
  while (!T.empty() && T.back() == ' ') T.pop_back();
  return T;
}

std::uint8_t AttrAt(const Screen& S, std::size_t R, std::size_t X) { return S.Rows.at(R)[X].Attr; }

TEST(Avatar, ColoursOfEveryConstant) {
  struct Case { const std::string& Code; std::uint8_t Attr; } Cases[] = {
      {Mecca_Black, 0x00},  {Mecca_Blue, 0x01},   {Mecca_Green, 0x02},    {Mecca_Cyan, 0x03},
      {Mecca_Red, 0x04},    {Mecca_Magenta, 0x05}, {Mecca_Gray, 0x07},    {Mecca_Grey, 0x07},
      {Mecca_LBlack, 0x08}, {Mecca_LBlue, 0x09},  {Mecca_LGreen, 0x0A},   {Mecca_LCyan, 0x0B},
      {Mecca_LRed, 0x0C},   {Mecca_LMagenta, 0x0D}, {Mecca_Yellow, 0x0E}, {Mecca_White, 0x0F},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Attr));
    Screen S = PlayDisplayFile(C.Code + "x" + Mecca_Colour + "\x10\x1E" + "y");
    EXPECT_EQ("xy", Text(S, 0));
    EXPECT_EQ(C.Attr, AttrAt(S, 0, 0));
    EXPECT_EQ(0x1E, AttrAt(S, 0, 1));  // escaped colour byte: yellow on blue
  EXPECT_EQ(0x07, AttrAt(S, 0, 2));  // the rest of the row keeps the screen's colour
  }
  Screen Blink = PlayDisplayFile(Mecca_Red + Mecca_Blink + "b");
  EXPECT_EQ(0x84, AttrAt(Blink, 0, 0));
}

// A caller's PC terminal wraps as soon as column 80 is written: a line of
// exactly 80 columns and its CR LF leave a blank row below it.
TEST(Avatar, LastColumnWrapsAtOnce) {
  Screen S = PlayDisplayFile(std::string(80, 'a') + "\r\nb\r\n" + std::string(81, 'c') + "d");
  ASSERT_EQ(5u, S.Rows.size());
  EXPECT_EQ(std::string(80, 'a'), Text(S, 0));
  EXPECT_EQ("", Text(S, 1));
  EXPECT_EQ("b", Text(S, 2));
  EXPECT_EQ(std::string(80, 'c'), Text(S, 3));
  EXPECT_EQ("cd", Text(S, 4));
}

// Insert mode ends at any command but the pattern repeat.
TEST(Avatar, InsertModeLastsThroughAPatternRepeat) {
  Screen S = PlayDisplayFile("abc\r\x16\x09" "\x16\x19\x02xy\x02" "Z" "\x16\x06" "W");
  EXPECT_EQ("xyxyZaWc", Text(S, 0));  // the pattern pushed "abc" along
  Screen Ended = PlayDisplayFile("abc\r\x16\x09" "X" "\x16\x06" "Y");
  EXPECT_EQ("XaYc", Text(Ended, 0));
}

// The screens a caller with a few rows sees: the board pauses at the
// file's own waits and whenever a screen is full, and each screen shows
// only what has not scrolled off.
TEST(Avatar, ScreensOfACallersRows) {
  std::string File = Mecca_Cls;
  for (char C = '1'; C <= '7'; ++C) File += std::string(1, C) + "\r\n";
  File += Mecca_Enter + "8" + Mecca_Cls + "9";
  Screen S = ScreensOfRows(PlayDisplayFile(File), 5);  // four rows, then the prompt
  std::vector<std::string> Rows;
  for (std::size_t R = 0; R < S.Rows.size(); ++R) Rows.push_back(Text(S, R));
  // The board's prompt after four rows; the file's own wait with the four
  // rows above the cursor's; the last screen of a page, with no prompt,
  // shows all five rows.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "4", "5", "6", "7", "4", "5", "6", "7",
                                      "8", "9"}),
            Rows);
  std::vector<std::size_t> Waits;
  for (const Mark& M : S.Marks)
    if (M.Kind == MarkKind::WaitForEnter) Waits.push_back(M.Before);
  EXPECT_EQ((std::vector<std::size_t>{4, 8}), Waits);
}

TEST(Avatar, CursorMovesAndClearToEndOfLine) {
  Screen S = PlayDisplayFile("abcd" + Mecca_Left + Mecca_Left + "X" + Mecca_Down + "Y" +
                             Mecca_Up + Mecca_Right + "Z\r\n\r\nlong line" + "\r" + Mecca_Right +
                             Mecca_Right + Mecca_ClEol + "\x16\x08\x03\x05" "P");
  EXPECT_EQ("abXd Z", Text(S, 0));
  EXPECT_EQ("   Y", Text(S, 1));
  EXPECT_EQ("lo  P", Text(S, 2));
}

TEST(Avatar, ClearScreenAndWaitForEnterBecomePageBreaks) {
  Screen S = PlayDisplayFile(Mecca_Cls + "one\r\n" + Mecca_Enter + "two" + Mecca_Cls + "three");
  ASSERT_EQ(3u, S.Rows.size());
  EXPECT_EQ("one", Text(S, 0));
  EXPECT_EQ("two", Text(S, 1));
  EXPECT_EQ("three", Text(S, 2));
  ASSERT_EQ(2u, S.Marks.size());
  EXPECT_EQ(1u, S.Marks[0].Before);
  EXPECT_EQ(MarkKind::WaitForEnter, S.Marks[0].Kind);
  EXPECT_EQ(2u, S.Marks[1].Before);
  EXPECT_EQ(MarkKind::ClearScreen, S.Marks[1].Kind);
  EXPECT_EQ(0x03, AttrAt(S, 2, 0));  // a cleared screen starts in cyan
  EXPECT_EQ("one\n" "\xE2\x94\x80", ToText(S, Look{}).substr(0, 7));
}

TEST(Avatar, RepeatsAndLongLinesWrap) {
  Screen S = PlayDisplayFile(std::string("\x19" "=\x03") + "\x16\x19\x02" "ab\x03" +
                             std::string(85, '#'));
  EXPECT_EQ("===ababab" + std::string(71, '#'), Text(S, 0));
  EXPECT_EQ(std::string(14, '#'), Text(S, 1));
}

TEST(Avatar, AreasInsertAndDelete) {
  // Fill a 2 by 3 area with 'x' in red, then clear its first row's two
  // cells from the cursor in blue.
  Screen S = PlayDisplayFile(std::string("\x16\x0D\x04x\x02\x03") + "\x16\x0C\x11\x01\x02");
  EXPECT_EQ("  x", Text(S, 0));
  EXPECT_EQ(0x11, AttrAt(S, 0, 0));
  EXPECT_EQ("xxx", Text(S, 1));
  EXPECT_EQ(0x04, AttrAt(S, 1, 2));

  Screen Edit = PlayDisplayFile("abcdef\r" + std::string("\x16\x06\x16\x0E") + "\x16\x09" "XY");
  EXPECT_EQ("aXYcdef", Text(Edit, 0));

  Screen Up = PlayDisplayFile("row1\r\nrow2\r\nrow3" + std::string("\x16\x0A\x01\x01\x01\x03\x50"));
  EXPECT_EQ("row2", Text(Up, 0));
  EXPECT_EQ("row3", Text(Up, 1));
  EXPECT_EQ("", Text(Up, 2));
  Screen Down = PlayDisplayFile("row1\r\nrow2\r\nrow3" + std::string("\x16\x0B\x01\x01\x01\x03\x50"));
  EXPECT_EQ("", Text(Down, 0));
  EXPECT_EQ("row1", Text(Down, 1));
  EXPECT_EQ("row2", Text(Down, 2));
}

TEST(Avatar, DamagedCodesAreShownNotDropped) {
  struct Case { const char* Name; std::string Bytes; std::string Shown; } Cases[] = {
      {"unknown command", std::string("a\x16\x7Fz"), "a<16 7F>z"},
      {"colour cut short", std::string("a\x16\x01", 3), "a<16 01>"},
      {"lead-in alone at the end", std::string("a\x16"), "a<16>"},
      {"position cut short", std::string("a\x16\x08\x02"), "a<16 08 02>"},
      {"repeat cut short", std::string("a\x19" "b"), "a<19 62>"},
      {"pattern cut short", std::string("a\x16\x19\x05" "ab"), "a<16 19 05 61 62>"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Screen S = PlayDisplayFile(C.Bytes);
    EXPECT_EQ(C.Shown, Text(S, 0));
    EXPECT_EQ(kDamagedAttr, AttrAt(S, 0, 1));
  }
}

TEST(Avatar, PreviewsOfAWholeFile) {
  std::string File = Mecca_Cls + Mecca_White + "Hi <&>" + "\r\n" + Mecca_LRed + "\xDB\xDC" +
                     "\r\n" + Mecca_White + Mecca_Enter + Mecca_Cls + "\r\n";
  Screen S = PlayDisplayFile(File);
  std::string Plain = ToText(S, Look{});
  EXPECT_EQ("Hi <&>\n█▄\n", Plain.substr(0, 14));
  EXPECT_NE(std::string::npos, Plain.find(" wait for Enter "));
  EXPECT_EQ(std::string::npos, Plain.find("screen cleared")) << "a clear that nothing follows";
  EXPECT_EQ("Hi <&>\n█▄\n", ToText(S, Look{false, false})) << "no pauses: no rule";
  std::string Coloured = ToText(S, Look{true, true});
  EXPECT_NE(std::string::npos, Coloured.find("\x1b[0;91;40m█▄\x1b[0m"));
  std::string Html = ToHtml(S, "t.bbs", Look{});
  EXPECT_NE(std::string::npos, Html.find("<title>t.bbs: Hi &lt;&amp;&gt;</title>"));
  EXPECT_NE(std::string::npos, Html.find("<span class=\"T0F\">Hi &lt;&amp;&gt;</span>"));
  EXPECT_NE(std::string::npos, Html.find(".T0F{color:#FFFFFF;background:#000000}"));
  EXPECT_NE(std::string::npos, Html.find("<span class=\"B0C\"> </span><span class=\"D0C\"> </span>"));
  EXPECT_NE(std::string::npos, Html.find(".B0C{background:#FF5555}"));
  // The rule is one run of its dark grey dashes and the words in it.
  std::size_t Rule = Html.find("<span class=\"T08\">\u2500\u2500");
  ASSERT_NE(std::string::npos, Rule);
  std::string RuleLine = Html.substr(Rule, Html.find('\n', Rule) - Rule);
  EXPECT_NE(std::string::npos, RuleLine.find(" wait for Enter "));
  EXPECT_EQ(RuleLine.find("<span"), RuleLine.rfind("<span")) << RuleLine;
  EXPECT_EQ(std::string::npos, ToHtml(S, "t.bbs", Look{false, false}).find("wait for Enter"));
  std::string Ansi = ToAnsiArt(S, Look{});
  EXPECT_NE(std::string::npos, Ansi.find("\x1b[0;1;31;40m\xDB\xDC\x1b[0m\r\n"));
}

// The page's title is the file name an operator gave, which may hold any
// character: it must not become markup.
TEST(Avatar, HtmlTitleIsEscaped) {
  std::string Html = ToHtml(PlayDisplayFile("x"), "<b>&\"</title>", Look{});
  EXPECT_NE(std::string::npos, Html.find("<title>&lt;b&gt;&amp;&quot;&lt;/title&gt;: x</title>"));
  EXPECT_EQ(std::string::npos, Html.find("<b>"));
}

}  // namespace
