// The settings file "kovrel": its path, the six-line writer and the restore's reader, over C stdio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr char kSettingsFileName[] = "kovrel";
constexpr int kSettingsTextBytes = 1000;  // the text buffer and the value buffer of the restore
constexpr int kSettingsReadLimit = 999;   // fgets limit: at most 998 characters per read
constexpr int kSettingsFieldChars =
    260;  // most characters of the base directory and of the bitmap name
constexpr int kSettingsFieldBytes = kSettingsFieldChars + 1;
constexpr int kSettingsLines = 6;

// The path of the settings file: `tempDir` as GetTempPathA gives it, one trailing backslash
// removed, then "\" and "kovrel". Returns false (and leaves `out` empty) when the path does not fit
// in `size`.
bool SettingsPath(char* out, size_t size, const char* tempDir);

// Removes one trailing backslash from `text` in place, if it has one.
void DropTrailingBackslash(char* text);

// What the writer stores. `baseDirectory` is the caller's own stored buffer: the writer drops one
// trailing backslash from it there, so memory and file keep the same shortened form.
struct SettingsRecord {
  int32_t primitiveType;
  int32_t tessellate;
  char* baseDirectory;
  const char* bitmapName;
  int32_t windowX;
  int32_t windowY;
};

// Writes the six lines "primitive type=%d" ... "windowy=%d" to `file`, opened for writing in text
// mode. A null file writes nothing and changes nothing. Returns false when the file is null or a
// write failed.
bool WriteSettings(FILE* file, const SettingsRecord& record);

// Reads the next line (at most 998 characters; a longer line goes on in the next read) into `text`
// (kSettingsTextBytes) and leaves its value in `value` (kSettingsTextBytes): the characters after
// the first '=' up to the first line feed or the end; no '=' gives an empty value. At the end of
// the file the value is empty and the result false. A CR LF line end counts as a line feed in both
// builds.
bool ReadSettingsLine(FILE* file, char* text, char* value);

// The C library's atoi without its undefined overflow: leading white space, one sign, the digits up
// to the first non-digit; no digits give 0. Values beyond 32 bits saturate at INT32_MIN or
// INT32_MAX.
int32_t ParseSettingsNumber(const char* text);

// The values the restore read back. Only the first `accepted` of the six are meaningful.
struct RestoredSettings {
  int accepted;           // lines accepted in file order, 0 to 6; below 6 the caller resets
  int32_t primitiveType;  // line 1: 0 plane, 1 cylinder, 2 sphere
  int32_t tessellate;     // line 2: 0 or 1
  char baseDirectory[kSettingsFieldBytes];  // line 3: 2 to 260 characters, no trailing backslash
  char bitmapName[kSettingsFieldBytes];     // line 4: 2 to 260 characters
  int32_t windowX;                          // line 5, any number
  int32_t windowY;                          // line 6, any number
};

// Reads the six lines from `file` (open for reading in text mode), one line per value, by position
// only, and stops at the first line refused: a type outside 0..2, a Tessellate value outside 0..1,
// a directory or name under 2 characters or over 260. Lines after the sixth are not read. Returns
// `out->accepted`. The caller applies the type once 1 line is accepted, the Tessellate state once 2
// are, and resets unless all 6 are.
int RestoreSettings(FILE* file, RestoredSettings* out);
