#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(ErrorNumbers, ErrnoValuesMapToDosNumbers) {
  struct Case { int Err; bool Writing; int Dos; } Cases[] = {
      {ENOENT, false, 2},   {ENOTDIR, false, 3},  {ENAMETOOLONG, false, 3},
      {ELOOP, false, 3},    {EMFILE, false, 4},   {EACCES, false, 5},
      {EPERM, true, 5},     {EISDIR, false, 5},   {EROFS, true, 150},
      {ENOSPC, true, 101},  {EDQUOT, true, 101},  {EFBIG, true, 101},
      {EBADF, true, 103},   {ENOMEM, false, 203}, {EIO, true, 160},
      {EIO, false, 161},    {EPIPE, true, 160},   {ENXIO, false, 162},
      {EAGAIN, true, 162},  {ECHILD, false, 162},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Err);
    EXPECT_EQ(C.Dos, DosErrorFromErrno(C.Err, C.Writing));
  }
}

// Exit codes 10, 11 and 12 tell the after-call step what became of the
// call; errno 10, 11 and 12 (ECHILD, EAGAIN, ENOMEM) must never pass as them.
TEST(ErrorNumbers, NoErrnoTakesAProgramsOwnOutcome) {
  for (int Err = 0; Err < 256; ++Err)
    for (bool Writing : {false, true}) {
      int Dos = DosErrorFromErrno(Err, Writing);
      EXPECT_TRUE(Dos != 0 && Dos != 1 && Dos != 10 && Dos != 11 && Dos != 12 && Dos != 255)
          << "errno " << Err << " gives " << Dos;
    }
}

}  // namespace
