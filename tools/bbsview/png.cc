#include "tools/bbsview/png.h"

#ifdef BBSVIEW_PNG
#include <ansilove.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/foldersync.h"
#include "platform/walk.h"

namespace {

// Saves the picture as the programs save their files, by the same facts
// and way (platform/saveway.h): its folder walked as the programs walk a
// name, a link planted at the name replaced, never written through.  The
// system's reason when it cannot.
bool SaveBytes(const std::string& Path, const std::uint8_t* Bytes, std::size_t Size,
               std::string& Error) {
  Walked W = WalkFolderOf(Path);
  if (!W.Trusted) {
    Error = "not following link " + W.Untrusted + ": it belongs to another user";
    return false;
  }
  OutFile Out;
  int Err = CreateReplacing(Out, W.Folder, W.Last, 64 * 1024);
  if (Err != 0) {
    LetGoWalked(W);
    Error = std::strerror(Err);
    return false;
  }
  WriteOut(Out, reinterpret_cast<const char*>(Bytes), Size);
  FolderSync Syncs;
  Failure Fail = Commit(Out, Syncs);
  int Synced = SyncFolder(Syncs);
  LetGoWalked(W);
  if (Fail) {
    Error = "run-time error " + std::to_string(Fail.Code);
    return false;
  }
  if (Synced != 0) {
    // The new picture is in place; only its rename is not durable.
    Error = std::string("the new picture is in place, but its folder could not be synced (") +
            std::strerror(Synced) + "): a crash may yet take it back";
    return false;
  }
  return true;
}

}  // namespace

bool WritePng(const Screen& S, const Look& L, const std::string& Path, std::string& Error) {
  std::string Ansi = ToAnsiArt(S, L);
  if (Ansi.empty()) {
    Error = "the display file shows nothing to draw";
    return false;
  }
  // The library reads its input from a file; a private temporary one.
  char Temp[] = "/tmp/bbsview-XXXXXX";
  int Fd = mkstemp(Temp);
  if (Fd < 0) {
    Error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  bool Written = write(Fd, Ansi.data(), Ansi.size()) == static_cast<ssize_t>(Ansi.size());
  close(Fd);
  ansilove_ctx Ctx{};
  ansilove_options Options{};
  bool Ok = Written && ansilove_init(&Ctx, &Options) == 0;
  if (Ok) {
    Options.font = ANSILOVE_FONT_CP437;
    Options.bits = 8;
    Options.columns = kColumns;
    Ok = ansilove_loadfile(&Ctx, Temp) == 0 && ansilove_ansi(&Ctx, &Options) == 0;
    if (!Ok) Error = ansilove_error(&Ctx);
    Ok = Ok && SaveBytes(Path, Ctx.png.buffer, static_cast<std::size_t>(Ctx.png.length), Error);
    ansilove_clean(&Ctx);
  } else {
    Error = "cannot prepare the picture";
  }
  unlink(Temp);
  return Ok;
}

#else

bool WritePng(const Screen&, const Look&, const std::string&, std::string& Error) {
  Error = "this bbsview was built without libansilove (apt-get install libansilove-dev)";
  return false;
}

#endif
