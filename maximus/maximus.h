// The board's last-caller file and display-file control codes.
//
// Last-caller file (lastuser.bbs, lastusxx.bbs): one user record, integers
// little-endian.  The board writes it in one of two layouts.
//
// Packed (the board's DOS, OS/2 and Windows builds): the byte at offset 161
// (Struct_Len) times 20 is the record's stated length, 240 bytes (12) or
// 460 on later versions (23); the table covers its first 240 bytes.
//
//   off  size  field            off  size  field
//     0   36   Name   (text 35)  164    2  DelFlag
//    36   36   City   (text 35)  166    8  Rsvd4
//    72   21   Alias  (text 20)  174    1  Width
//    93   15   Phone  (text 14)  175    1  Len
//   108    2   LastRead_Ptr      176    2  Credit
//   110    2   TimeRemaining     178    2  Debit
//   112   16   Pwd    (text 15)  180    2  Xp_Priv
//   128    2   Times             182    4  Xp_Date
//   130    1   Help              186    4  Xp_Mins
//   131    2   Rsvd1             190    1  Xp_Flag
//   133    1   Video             191    1  Xp_Rsvd
//   134    1   Nulls             192    4  LuDate (date word, then time word)
//   135    1   Bits              196    4  Xkeys
//   136    2   Rsvd2             200    1  Lang
//   138    2   Bits2             201    1  Def_Proto
//   140    2   Priv              202    4  Up
//   142   19   Rsvd3             206    4  Down
//   161    1   Struct_Len        210    4  DownToday
//   162    2   Time              214   10  Msg    (text 9, kept raw)
//                                224   10  Files  (text 9, kept raw)
//                                234    1  Compress
//                                235    1  Rsvd5
//                                236    4  Extra
//
// Unix (the board's Unix build, compiled with natural alignment): the later
// 460-byte record laid out in 468 bytes.  One pad byte stands before the
// 16-bit field that follows Help and one before Rsvd2, so every field from
// offset 131 on lies one byte later, and every field from 136 on two bytes
// later, up to LuDate at least:
//
//   off  size  field                    off  size  field
//     0   36   Name   (text 35)         138    2  Rsvd2
//   ...        as packed                140    2  Bits2
//   112   16   Pwd    (text 15)         142    2  Priv
//   130    1   Help                     144   19  Rsvd3 (the board's
//   131    1   (pad)                              dataphone ends here)
//   132    2   Rsvd1                    163    1  Struct_Len (23)
//   134    1   Video                    164    2  Time
//   135    1   Nulls                    ...       as packed, two bytes later
//   136    1   Bits                     194    4  LuDate (date word, then time word)
//   137    1   (pad)                    198  270  the rest of the record
//
// A file is read in the Unix layout when it holds at least 468 bytes, its
// byte 163 is 23 and its byte 161 is neither 12 nor 23 (in that layout byte
// 161 lies inside a phone number, mostly 0); any other file is packed.
// Fields past LuDate are not used, and in the Unix layout their places are
// not relied on.
//
// A text slot of capacity N holds a NUL-terminated text in N + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

inline constexpr std::size_t kUserBbsSize = 240;

// The converted fields of the record: the text fields and the call's
// moment.  The other fields of the tables above are read by nothing here.
struct UserBbsRec {
  std::string Name, City, Alias, Phone;
  std::string Pwd;  // the caller's password: never shown, logged or written
  std::uint8_t Struct_Len = 0;
  std::uint32_t LuDate = 0;  // DOS packed date/time, date in the high half
};

inline constexpr std::size_t kUnixUserBbsSize = 468;

// Stated length of the record in bytes; 0 until GetUserBbsLength succeeds.
extern std::uint16_t UserBbsLength;

// Whether the record GetUserBbsLength found is in the Unix layout; set with
// UserBbsLength.
extern bool UserBbsUnixLayout;

// The stated length below which a record does not reach the call's moment
// (LuDate ends at byte 196): such a record is refused, not counted as a call
// on the date 0.
inline constexpr std::uint16_t kShortestUsefulRecord = 196;

// Opens the last-caller file F.Name for reading (it is never written, and
// the board may have written it as another user) and learns the record's
// layout and stated length.  True: F is open at byte 0.  False: the file
// cannot be opened, F is closed and UserBbsLength unchanged; or Fail is set
// (a file shorter than 240 bytes fails with run-time error 100).
bool GetUserBbsLength(File& F, Failure& Fail);

// Reads the record from F into UBR and converts the text fields and LuDate.
// False when the file holds fewer bytes than it states, or when the stated
// length ends before LuDate (UBR is then all zero), or when Fail is set.
bool GetUserBbsRec(File& F, UserBbsRec& UBR, Failure& Fail);

// What reading the last-caller file gave: the call's moment, or why not.
struct LastCall {
  enum class Outcome {
    Read,        // LuDate holds the call's moment
    CannotOpen,  // no such file, a folder, access denied, standard input closed
    Invalid,     // opened, but the record is shorter than it states or ends
                 // before the moment
    Failed,      // a read failed (Fail)
  };
  Outcome Is = Outcome::CannotOpen;
  std::uint32_t LuDate = 0;
  Failure Fail;
  bool HeadRead = false;  // opened and its stated length read
  std::string Untrusted;  // CannotOpen: a link on the way that another user planted
  int OpenErr = 0;        // CannotOpen: the errno of the open
};

// Reads the call's moment from the last-caller file Path ("" for standard
// input) in one open and one pass, as GetUserBbsLength and GetUserBbsRec
// do, but with no unit variable, and closes it.
LastCall ReadLastCall(const std::string& Path);

// The same for a name the caller walked (its folder stays the caller's).
LastCall ReadLastCall(const Walked& Path);

// Decodes and converts one packed record from its first 240 bytes.
UserBbsRec DecodeUserBbsRec(const std::uint8_t* Raw);

// Decodes and converts one record in the Unix layout from its first 242
// bytes, by taking out the two pad bytes.
UserBbsRec DecodeUnixUserBbsRec(const std::uint8_t* Raw);

// Whether Raw, Size bytes from the start of a last-caller file, is a record
// in the Unix layout.
bool IsUnixUserBbs(const std::uint8_t* Raw, std::size_t Size);

// A caller's screen: 80 columns of 24 rows.  A character written into the
// last column moves the cursor on a row at once, so a line of 80 characters
// or more takes a second row; the board pauses, its prompt on the last
// row, once the rows above it have gone by.
inline constexpr std::size_t kScreenColumns = 80;
inline constexpr std::size_t kScreenRows = 24;

// The notice that closes the footer line of both display files, after
// "Created by" and the program's name and version.
inline const std::string kFooterNotice = "(C) 2026 the authors";

// Display codes, written to display files byte for byte.
inline const std::string Mecca_Cls = "\x0C";
inline const std::string Mecca_Enter = "\x01";
inline const std::string Mecca_Colour = std::string("\x16\x01", 2);
inline const std::string Mecca_Black = std::string("\x16\x01\x00", 3);
inline const std::string Mecca_Blue = "\x16\x01\x01";
inline const std::string Mecca_Green = "\x16\x01\x02";
inline const std::string Mecca_Cyan = "\x16\x01\x03";
inline const std::string Mecca_Red = "\x16\x01\x04";
inline const std::string Mecca_Magenta = "\x16\x01\x05";
inline const std::string Mecca_Gray = "\x16\x01\x07";
inline const std::string Mecca_Grey = Mecca_Gray;
inline const std::string Mecca_LBlack = "\x16\x01\x08";
inline const std::string Mecca_LBlue = "\x16\x01\x09";
inline const std::string Mecca_LGreen = "\x16\x01\x0A";
inline const std::string Mecca_LCyan = "\x16\x01\x0B";
inline const std::string Mecca_LRed = "\x16\x01\x0C";
inline const std::string Mecca_LMagenta = "\x16\x01\x0D";
inline const std::string Mecca_Yellow = "\x16\x01\x0E";
inline const std::string Mecca_White = "\x16\x01\x0F";
inline const std::string Mecca_Blink = "\x16\x02";
inline const std::string Mecca_Up = "\x16\x03";
inline const std::string Mecca_Down = "\x16\x04";
inline const std::string Mecca_Left = "\x16\x05";
inline const std::string Mecca_Right = "\x16\x06";
inline const std::string Mecca_ClEol = "\x16\x07";

// The colour a colour code above (Mecca_Black to Mecca_White) sets, as a
// number of the PC's 16 colours.
inline int ColourNumber(const std::string& Code) { return static_cast<unsigned char>(Code[2]); }
