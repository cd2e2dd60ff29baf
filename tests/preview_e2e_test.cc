// The previewer's pictures looked at pixel by pixel: the PNG that
// libansilove draws, and the HTML page as headless Chromium shows it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/e2e_util.h"

namespace {

// Row 0: a title; row 1: 40 light red full blocks; row 2: 40 blanks on
// blue; row 3: 40 magenta lower half blocks; then a wait for Enter.
std::string KnownDisplayFile() {
  return "\x0C\x16\x01\x0F" "Calls\r\n" "\x16\x01\x0C" + std::string(40, '\xDB') + "\r\n" +
         "\x16\x01\x10\x17" + std::string(40, ' ') + "\r\n" + "\x16\x01\x05" +
         std::string(40, '\xDC') + "\r\n\x16\x01\x0F\x01\x0C\r\n";
}

TEST(Preview, PngShowsTheCellsInTheirColours) {
  TempDir Dir;
  WriteFile(Dir / "screen.bbs", KnownDisplayFile());
  RunResult R = RunIn(Dir.Path, "bbsview", {"--png", "screen.png", "screen.bbs"});
  if (R.ExitCode == 1 && R.Err.find("without libansilove") != std::string::npos)
    GTEST_SKIP() << "bbsview was built without libansilove";
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  Picture P;
  ASSERT_TRUE(ReadPng(Dir / "screen.png", P));
  EXPECT_EQ(640u, P.Width);  // 80 cells of 8 pixels
  // A cell is 8 by 16 pixels; look at the middle of cell (column, row).
  auto Cell = [&](int Col, int Row, int Dy = 8) { return P.At(Col * 8 + 4, Row * 16 + Dy); };
  EXPECT_EQ("#FF5555", Cell(20, 1));  // light red block
  EXPECT_EQ("#000000", Cell(60, 1));  // background behind the bar
  EXPECT_EQ("#0000AA", Cell(20, 2));  // blue background
  EXPECT_EQ("#000000", Cell(60, 2));  // only as far as the blanks went
  EXPECT_EQ("#000000", Cell(20, 3, 2));   // a lower half block: black above
  EXPECT_EQ("#AA00AA", Cell(20, 3, 13));  // and magenta below
}

// The picture's folder is walked as the programs walk every name: a link
// on the way that another user planted is not followed, and nothing is
// written where it leads.
TEST(Preview, APictureIsNeverWrittenThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  TempDir Dir;
  WriteFile(Dir / "screen.bbs", KnownDisplayFile());
  ASSERT_EQ(0, mkdir((Dir / "elsewhere").c_str(), 0777));
  ASSERT_EQ(0, symlink((Dir / "elsewhere").c_str(), (Dir / "via").c_str()));
  ASSERT_EQ(0, lchown((Dir / "via").c_str(), 4242, 4242));
  RunResult R = RunIn(Dir.Path, "bbsview", {"--png", "via/screen.png", "screen.bbs"});
  if (R.ExitCode == 1 && R.Err.find("without libansilove") != std::string::npos)
    GTEST_SKIP() << "bbsview was built without libansilove";
  EXPECT_EQ(1, R.ExitCode);
  EXPECT_NE(std::string::npos, R.Err.find("not following link")) << R.Err;
  EXPECT_TRUE(ListDir(Dir / "elsewhere").empty());
}

TEST(Preview, HtmlInABrowserShowsTheCellsInTheirColours) {
  if (!HaveCommand("chromium")) GTEST_SKIP() << "chromium is not installed";
  TempDir Dir;
  WriteFile(Dir / "screen.bbs", KnownDisplayFile());
  RunResult R = RunIn(Dir.Path, "bbsview", {"--html", "screen.bbs"});
  ASSERT_EQ(0, R.ExitCode) << R.Err;
  WriteFile(Dir / "screen.html", R.Out);
  std::string Command =
      "cd " + Dir.Path + " && timeout 120 chromium --headless --no-sandbox --disable-gpu "
      "--disable-quic --no-first-run --disable-background-networking --disable-component-update "
      "--disable-sync --hide-scrollbars --force-color-profile=srgb --user-data-dir=" +
      Dir.Path + "/profile --window-size=900,300 --screenshot=" + Dir.Path + "/shot.png file://" +
      Dir.Path + "/screen.html >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(Command.c_str()));
  Picture P;
  ASSERT_TRUE(ReadPng(Dir / "shot.png", P));
  // The page has a 16-pixel margin and rows of 16 pixels; column 20 lies
  // well inside the 40-cell runs whatever the width of the font's cells.
  auto Row = [](int R) { return static_cast<std::uint32_t>(16 + 16 * R + 8); };
  EXPECT_EQ("#FF5555", P.At(200, Row(1)));
  EXPECT_EQ("#0000AA", P.At(200, Row(2)));
  EXPECT_EQ("#000000", P.At(850, Row(2)));
  EXPECT_EQ("#AA00AA", P.At(200, Row(3) + 5));
  EXPECT_EQ("#000000", P.At(880, 280));  // the page itself
}

}  // namespace
