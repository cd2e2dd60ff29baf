#include "tools/bbsview/png.h"

#ifdef BBSVIEW_PNG
#include <ansilove.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/bbsview/render.h"

bool WritePng(const Screen& S, const std::string& Path, std::string& Error) {
  // The library reads its input from a file; a private temporary one.
  char Temp[] = "/tmp/bbsview-XXXXXX";
  int Fd = mkstemp(Temp);
  if (Fd < 0) {
    Error = "cannot make a temporary file";
    return false;
  }
  std::string Ansi = ToAnsiArt(S);
  bool Written = write(Fd, Ansi.data(), Ansi.size()) == static_cast<ssize_t>(Ansi.size());
  close(Fd);
  ansilove_ctx Ctx{};
  ansilove_options Options{};
  bool Ok = Written && ansilove_init(&Ctx, &Options) == 0;
  if (Ok) {
    Options.font = ANSILOVE_FONT_CP437;
    Options.bits = 8;
    Options.columns = kColumns;
    Ok = ansilove_loadfile(&Ctx, Temp) == 0 && ansilove_ansi(&Ctx, &Options) == 0 &&
         ansilove_savefile(&Ctx, Path.c_str()) == 0;
    if (!Ok) Error = ansilove_error(&Ctx);
    ansilove_clean(&Ctx);
  } else {
    Error = "cannot prepare the picture";
  }
  unlink(Temp);
  return Ok;
}

#else

bool WritePng(const Screen&, const std::string&, std::string& Error) {
  Error = "this bbsview was built without libansilove (apt-get install libansilove-dev)";
  return false;
}

#endif
