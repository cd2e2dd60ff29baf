/* The floor of a run: what any correct run of the graphing utilities must
 * do and nothing else.  It reads the data file, then writes the data file
 * and a display file of the given size durably: each through a temporary
 * file beside it, synced and renamed over the old one, and the folder
 * synced once.  The data file is read and written whole; the display is
 * written in blocks of 64 KiB.  Timed beside the real programs, it tells what their own
 * work costs.
 *
 *   floor DATAFILE DISPLAYFILE DISPLAYSIZE
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void Fail(const char *What) {
  perror(What);
  exit(1);
}

/* Writes Size bytes to Path through a temporary file, taking them from
 * Bytes in blocks of at most Block bytes, the same block again and again
 * when Block is smaller than Size: a display file need not stand whole in
 * memory to be written. */
static void WriteDurably(const char *Path, const char *Bytes, size_t Size, size_t Block) {
  char Temp[4096];
  snprintf(Temp, sizeof Temp, "%s.floor-tmp", Path);
  int Fd = open(Temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd < 0) Fail(Temp);
  for (size_t Done = 0; Done < Size;) {
    size_t Want = Size - Done < Block ? Size - Done : Block;
    ssize_t N = write(Fd, Block < Size ? Bytes : Bytes + Done, Want);
    if (N <= 0) Fail(Temp);
    Done += (size_t)N;
  }
  if (fsync(Fd) != 0 || close(Fd) != 0 || rename(Temp, Path) != 0) Fail(Temp);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor DATAFILE DISPLAYFILE DISPLAYSIZE\n");
    return 2;
  }
  int Fd = open(argv[1], O_RDONLY);
  struct stat St;
  if (Fd < 0 || fstat(Fd, &St) != 0) Fail(argv[1]);
  size_t Size = (size_t)St.st_size;
  char *Data = malloc(Size ? Size : 1);
  for (size_t Done = 0; Done < Size;) {
    ssize_t N = read(Fd, Data + Done, Size - Done);
    if (N <= 0) Fail(argv[1]);
    Done += (size_t)N;
  }
  close(Fd);
  WriteDurably(argv[1], Data, Size, Size);
  size_t DisplaySize = strtoul(argv[3], NULL, 10);
  static char Display[65536];
  memset(Display, 0xDB, sizeof Display);
  WriteDurably(argv[2], Display, DisplaySize, sizeof Display);
  int Folder = open(".", O_RDONLY | O_DIRECTORY);
  if (Folder < 0 || fsync(Folder) != 0) Fail("folder");
  close(Folder);
  free(Data);
  return 0;
}
