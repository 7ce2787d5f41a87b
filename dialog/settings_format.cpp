// The settings file's format: path rule, writer, line reader and restore, without any window
// system.
#include "dialog/settings_format.h"

#include <cstring>

#include "api/primitive.h"

bool SettingsPath(char* out, size_t size, const char* tempDir) {
  if (size == 0) return false;
  out[0] = '\0';
  size_t dirLength = std::strlen(tempDir);
  if (dirLength > 0 && tempDir[dirLength - 1] == '\\') --dirLength;
  const size_t nameLength = sizeof(kSettingsFileName) - 1;
  if (dirLength + 1 + nameLength + 1 > size) return false;
  std::memcpy(out, tempDir, dirLength);
  out[dirLength] = '\\';
  std::memcpy(out + dirLength + 1, kSettingsFileName, nameLength + 1);
  return true;
}

void DropTrailingBackslash(char* text) {
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

bool WriteSettings(FILE* file, const SettingsRecord& record) {
  if (file == nullptr) return false;
  DropTrailingBackslash(record.baseDirectory);
  bool ok = std::fprintf(file, "primitive type=%d\n", int(record.primitiveType)) >= 0;
  ok = std::fprintf(file, "tessellate=%d\n", int(record.tessellate)) >= 0 && ok;
  ok = std::fprintf(file, "base directory=%s\n", record.baseDirectory) >= 0 && ok;
  ok = std::fprintf(file, "base bitmap=%s\n", record.bitmapName) >= 0 && ok;
  ok = std::fprintf(file, "windowx=%d\n", int(record.windowX)) >= 0 && ok;
  ok = std::fprintf(file, "windowy=%d\n", int(record.windowY)) >= 0 && ok;
  return ok;
}

namespace {

// One read of at most limit - 1 characters, as fgets does it in text mode.
bool ReadTextLine(FILE* file, char* text, int limit) {
#if defined(_WIN32)
  // The stream is in text mode: the C library already reads CR LF as LF.
  return std::fgets(text, limit, file) != nullptr;
#else
  // A file the extension wrote holds CR LF line ends; read them as Windows text mode does, so that
  // a CR never joins a value and the 998-character pieces fall at the same places.
  int count = 0;
  while (count < limit - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    text[count++] = char(c);
    if (c == '\n') break;
  }
  text[count] = '\0';
  return count > 0 && !std::ferror(file);
#endif
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies a value into a 260-character field; a longer one is refused rather than cut, so that the
// restore never opens a file named by a truncated path.
bool CopyToField(const char* value, char* field) {
  const size_t length = std::strlen(value);
  if (length > size_t(kSettingsFieldChars)) return false;
  std::memcpy(field, value, length + 1);
  return true;
}

}  // namespace

bool ReadSettingsLine(FILE* file, char* text, char* value) {
  value[0] = '\0';
  // A missing line is an empty value, never the previous line read again.
  if (!ReadTextLine(file, text, kSettingsReadLimit)) {
    text[0] = '\0';
    return false;
  }
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) return true;
  size_t length = 0;
  for (const char* p = equals + 1; *p != '\0' && *p != '\n'; ++p) value[length++] = *p;
  value[length] = '\0';
  return true;
}

int32_t ParseSettingsNumber(const char* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate the magnitude in 64 bits and stop growing once it passes the 32-bit range.
  const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (*text - '0');
  }
  if (magnitude > limit) magnitude = limit;
  return int32_t(negative ? -magnitude : magnitude);
}

int RestoreSettings(FILE* file, RestoredSettings* out) {
  std::memset(out, 0, sizeof(*out));
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];

  ReadSettingsLine(file, text, value);
  const int32_t type = ParseSettingsNumber(value);
  if (!IsPrimitiveType(type)) return out->accepted;
  out->primitiveType = type;
  out->accepted = 1;

  ReadSettingsLine(file, text, value);
  const int32_t tessellate = ParseSettingsNumber(value);
  if (tessellate < 0 || tessellate > 1) return out->accepted;
  out->tessellate = tessellate;
  out->accepted = 2;

  ReadSettingsLine(file, text, value);
  // The length check comes first; the stored form carries no trailing backslash ("C:\" is kept as
  // "C:").
  if (std::strlen(value) < 2) return out->accepted;
  DropTrailingBackslash(value);
  if (!CopyToField(value, out->baseDirectory)) return out->accepted;
  out->accepted = 3;

  ReadSettingsLine(file, text, value);
  if (std::strlen(value) < 2 || !CopyToField(value, out->bitmapName)) return out->accepted;
  out->accepted = 4;

  ReadSettingsLine(file, text, value);
  out->windowX = ParseSettingsNumber(value);
  out->accepted = 5;

  ReadSettingsLine(file, text, value);
  out->windowY = ParseSettingsNumber(value);
  out->accepted = 6;
  return out->accepted;
}
