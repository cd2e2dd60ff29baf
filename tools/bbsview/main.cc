// bbsview: shows what a board display file looks like.
//
//   bbsview [--plain | --colour] [FILE]      text preview (default: colours
//                                            on a terminal, plain otherwise)
//   bbsview --html [FILE]                    an HTML page on standard output
//   bbsview --png PICTURE [FILE]             a PNG picture in the PC font
//
// FILE defaults to standard input.  Exit codes: 0 done, 1 a file could not
// be read or written, 2 a wrong command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/bbsview/avatar.h"
#include "tools/bbsview/png.h"
#include "tools/bbsview/render.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "Usage: bbsview [--plain | --colour | --html | --png PICTURE] [FILE]\n");
  return 2;
}

bool ReadAll(const std::string& Name, std::string& Bytes) {
  if (Name.empty() || Name == "-") {
    Bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  std::ifstream In(Name, std::ios::binary);
  if (!In) return false;
  std::ostringstream S;
  S << In.rdbuf();
  Bytes = S.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  enum { Auto, Plain, Colour, Html, Png } Mode = Auto;
  std::string Picture, Input;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--plain") Mode = Plain;
    else if (A == "--colour" || A == "--color") Mode = Colour;
    else if (A == "--html") Mode = Html;
    else if (A == "--png" && I + 1 < argc) { Mode = Png; Picture = argv[++I]; }
    else if (A == "--help") { Usage(); return 0; }
    else if (A.size() > 1 && A[0] == '-' && A != "-") return Usage();
    else if (Input.empty()) Input = A;
    else return Usage();
  }
  std::string Bytes;
  if (!ReadAll(Input, Bytes)) {
    std::fprintf(stderr, "bbsview: cannot read %s: %s\n", Input.c_str(), std::strerror(errno));
    return 1;
  }
  Screen S = PlayDisplayFile(Bytes);
  std::string Out;
  switch (Mode) {
    case Png: {
      std::string Error;
      if (!WritePng(S, Picture, Error)) {
        std::fprintf(stderr, "bbsview: cannot write %s: %s\n", Picture.c_str(), Error.c_str());
        return 1;
      }
      return 0;
    }
    case Html: Out = ToHtml(S, Input.empty() ? "display file" : Input); break;
    case Auto: Out = ToText(S, isatty(STDOUT_FILENO)); break;
    default: Out = ToText(S, Mode == Colour);
  }
  std::cout << Out;
  std::cout.flush();
  return std::cout ? 0 : 1;
}
