// The walk of a name, link by link, and what names and folders need.
#include "platform/walk.h"
#include "platform/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

std::string FolderOf(const std::string& Path) {
  std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string FolderPartOf(const std::string& Name) {
  return Name.find('/') == std::string::npos ? "" : FolderOf(Name);
}

bool SameInode(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

std::string BaseOf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

bool LinkTrusted(uid_t LinkOwner, uid_t FolderOwner, uid_t Me) {
  return LinkOwner == Me || LinkOwner == 0 || LinkOwner == FolderOwner;
}

namespace {

std::string Joined(const std::string& Head, const std::string& Name) {
  if (Head.empty()) return Name;
  return Head.back() == '/' ? Head + Name : Head + "/" + Name;
}

// The parts of a path, last first, so that the next one is at the back.
void PushParts(const std::string& Path, std::vector<std::string>& Parts) {
  std::vector<std::string> InOrder;
  std::size_t At = 0;
  while (At <= Path.size()) {
    std::size_t Slash = Path.find('/', At);
    if (Slash == std::string::npos) Slash = Path.size();
    InOrder.push_back(Path.substr(At, Slash - At));
    At = Slash + 1;
  }
  Parts.insert(Parts.end(), InOrder.rbegin(), InOrder.rend());
}

bool LinkIsTrusted(const struct stat& Link, int Folder) {
  const uid_t Me = geteuid();
  // A link the rule trusts whoever owns the folder (the runner's, root's)
  // needs no look at the folder: asked as if the folder were the runner's.
  if (LinkTrusted(Link.st_uid, Me, Me)) return true;
  struct stat Holder {};
  return Sys.FStat(Folder, &Holder) == 0 && LinkTrusted(Link.st_uid, Holder.st_uid, Me);
}

bool OnProcFs(int Fd) {
  struct statfs Fs {};
  return Sys.FStatFs(Fd, &Fs) == 0 && Fs.f_type == PROC_SUPER_MAGIC;
}

// As many symbolic links as the system follows in one name (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

int OpenRoot(bool Absolute) {
  return KeepAboveStd(SysOpen(Absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A name whose walk did not reach the folder of its last part, as every
// later step takes it: the folder where Path starts ("/" or the working
// folder) and Path itself as the name in it, so that opening it there
// fails, or goes, as the path itself would.
void FromStart(const std::string& Path, int& Folder, std::string& Last) {
  Folder = OpenRoot(!Path.empty() && Path[0] == '/');
  Last = Path;
}

}  // namespace

namespace {

// The walk of ResolveTrusted; with Reached, also a descriptor (O_PATH) of
// the folder that the whole of Path leads to, or -1 where it leads to no
// folder.
bool Walk(const std::string& Path, std::string& Resolved, std::string& Untrusted, int* Folder,
          bool* KernelLink, int* Reached, std::string* Last) {
  if (Folder) *Folder = -1;
  if (Reached) *Reached = -1;
  if (KernelLink) *KernelLink = false;
  int Holder = -1;
  std::vector<std::string> Parts;
  PushParts(Path, Parts);
  bool Absolute = !Path.empty() && Path[0] == '/';
  std::string Done = Absolute ? "/" : "";
  int Dir = OpenRoot(Absolute);
  int Hops = 0;
  bool Trusted = true;
  while (!Parts.empty() && Dir >= 0) {
    std::string Name = Parts.back();
    Parts.pop_back();
    if (Name.empty() || Name == ".") continue;
    int Fd = KeepAboveStd(SysOpenAt(Dir, Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat St {};
    bool Got = Fd >= 0 && Sys.FStat(Fd, &St) == 0;
    if (Got && S_ISLNK(St.st_mode) && ++Hops > kMaxLinks) {
      // Links without end, or more than the system itself follows: what
      // lies past them was never checked, so none of it is trusted.
      Sys.Close(Fd);
      Untrusted = Joined(Done, Name);
      Trusted = false;
      break;
    }
    if (!Got || (!S_ISLNK(St.st_mode) && !S_ISDIR(St.st_mode))) {
      // Missing, out of reach, or a file: the rest stands as typed, and
      // opening it says what is wrong.
      if (Fd >= 0) Sys.Close(Fd);
      Parts.push_back(Name);
      // Only the last part is left: Dir is the folder that holds it.
      if (Parts.size() == 1) Holder = Dir;
      break;
    }
    if (S_ISDIR(St.st_mode)) {
      Sys.Close(Dir);
      Dir = Fd;
      Done = Joined(Done, Name);
      continue;
    }
    if (!LinkIsTrusted(St, Dir)) {
      Sys.Close(Fd);
      Untrusted = Joined(Done, Name);
      Trusted = false;
      break;
    }
    if (OnProcFs(Fd)) {
      // The system's own links (/proc/self, /dev/stdin through
      // /proc/self/fd/0) lead to what their text does not name (a pipe, a
      // memory file): only the system can follow them, and no other user
      // can plant one.  The rest stands as typed, for the system to follow.
      Sys.Close(Fd);
      Parts.push_back(Name);
      if (Parts.size() == 1) Holder = Dir;
      if (KernelLink) *KernelLink = true;
      break;
    }
    std::string Target(static_cast<std::size_t>(St.st_size) + 256, '\0');
    ssize_t N = Sys.ReadLinkAt(Fd, "", Target.data(), Target.size());
    Sys.Close(Fd);
    if (N <= 0 || static_cast<std::size_t>(N) >= Target.size()) {
      Parts.push_back(Name);
      break;
    }
    Target.resize(static_cast<std::size_t>(N));
    PushParts(Target, Parts);
    if (Target[0] == '/') {
      Sys.Close(Dir);
      Dir = OpenRoot(true);
      Done.assign(1, '/');
    }
  }
  if (Dir >= 0 && Dir == Holder && Folder && Trusted)
    *Folder = KeepAboveStd(Sys.DupCloExec(Dir, STDERR_FILENO + 1));
  if (Dir >= 0 && Parts.empty() && Reached && Trusted)
    *Reached = KeepAboveStd(Sys.DupCloExec(Dir, STDERR_FILENO + 1));
  if (Dir >= 0) Sys.Close(Dir);
  if (!Trusted) return false;
  while (!Parts.empty()) {
    if (!Parts.back().empty() && Parts.back() != ".") Done = Joined(Done, Parts.back());
    Parts.pop_back();
  }
  Resolved = Done.empty() ? "." : Done;
  if (Folder && *Folder >= 0) *Last = BaseOf(Resolved);
  if (Folder && *Folder < 0) FromStart(Resolved, *Folder, *Last);
  return true;
}

}  // namespace

bool ResolveTrusted(const std::string& Path, std::string& Resolved, std::string& Untrusted,
                    int* Folder, std::string* Last, bool* KernelLink) {
  return Walk(Path, Resolved, Untrusted, Folder, KernelLink, nullptr, Last);
}

int KeepAboveStd(int Fd) {
  if (Fd < 0 || Fd > STDERR_FILENO) return Fd;
  int High = Sys.DupCloExec(Fd, STDERR_FILENO + 1);
  int Err = errno;
  Sys.Close(Fd);
  errno = Err;
  return High;
}

Walked WalkName(const std::string& Name) {
  Walked W;
  W.Name = Name;
  W.Trusted = Name.empty() ||
              ResolveTrusted(Name, W.Target, W.Untrusted, &W.Folder, &W.Last, &W.KernelLink);
  return W;
}

void LetGoWalked(Walked& W) {
  if (W.Folder >= 0) Sys.Close(W.Folder);
  W.Folder = -1;
}

Walked WalkFolderOf(const std::string& Name) {
  Walked W;
  W.Name = Name;
  std::string Folder;
  W.Trusted = Walk(FolderOf(Name), Folder, W.Untrusted, nullptr, nullptr, &W.Folder, nullptr);
  if (!W.Trusted) return W;
  // The name as typed where its folder is the current one, so that what is
  // said of the file names it as the user did.
  W.Target = Name.find('/') == std::string::npos ? Name : Joined(Folder, BaseOf(Name));
  if (W.Folder >= 0) W.Last = BaseOf(Name);
  if (W.Folder < 0) FromStart(W.Target, W.Folder, W.Last);
  return W;
}
