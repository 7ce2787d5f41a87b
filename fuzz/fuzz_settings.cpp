// Fuzzes the settings restore and its line reader over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/settings_format.h"

namespace {

// The bytes as a read-only stream; an empty input is an empty file.
FILE* OpenBytes(const uint8_t* data, size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings invariant broken: %s\n", what);
    std::abort();
  }
}

bool EndsIn(const char* text, char c) {
  const size_t length = std::strlen(text);
  return length > 0 && text[length - 1] == c;
}

// What the restore accepted must meet its own rules.
void CheckRestored(const RestoredSettings& r) {
  Check(r.accepted >= 0 && r.accepted <= kSettingsLines, "accepted count");
  if (r.accepted >= 1) Check(r.primitiveType >= 0 && r.primitiveType <= 2, "type range");
  if (r.accepted >= 2) Check(r.tessellate == 0 || r.tessellate == 1, "tessellate range");
  if (r.accepted >= 3) {
    const size_t n = strnlen(r.baseDirectory, sizeof r.baseDirectory);
    Check(n >= 1 && n <= size_t(kSettingsFieldChars), "directory length");
  }
  if (r.accepted >= 4) {
    const size_t n = strnlen(r.bitmapName, sizeof r.bitmapName);
    Check(n >= 2 && n <= size_t(kSettingsFieldChars), "name length");
  }
}

// A complete restore written back and read again gives the same values, wherever the writer's own
// rules leave a value unchanged (one trailing backslash goes, a CR before the line feed is a line
// end).
void CheckRoundTrip(const RestoredSettings& r) {
  if (r.accepted != kSettingsLines) return;
  if (std::strlen(r.baseDirectory) < 2 || EndsIn(r.baseDirectory, '\\') ||
      EndsIn(r.baseDirectory, '\r') || EndsIn(r.bitmapName, '\r')) {
    return;
  }
  char directory[kSettingsFieldBytes];
  std::memcpy(directory, r.baseDirectory, sizeof directory);
  char buffer[2 * kSettingsTextBytes];
  FILE* out = fmemopen(buffer, sizeof buffer, "w+");
  Check(out != nullptr, "memory stream");
  Check(WriteSettings(
            out, {r.primitiveType, r.tessellate, directory, r.bitmapName, r.windowX, r.windowY}),
        "write");
  std::rewind(out);
  RestoredSettings again;
  Check(RestoreSettings(out, &again) == kSettingsLines, "round trip accepted");
  std::fclose(out);
  Check(again.primitiveType == r.primitiveType && again.tessellate == r.tessellate &&
            std::strcmp(again.baseDirectory, r.baseDirectory) == 0 &&
            std::strcmp(again.bitmapName, r.bitmapName) == 0 && again.windowX == r.windowX &&
            again.windowY == r.windowY,
        "round trip values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = OpenBytes(data, size);
  if (file == nullptr) return 0;
  RestoredSettings restored;
  RestoreSettings(file, &restored);
  CheckRestored(restored);
  CheckRoundTrip(restored);

  // Every piece the line reader gives, to the end of the input.
  std::rewind(file);
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];
  while (ReadSettingsLine(file, text, value)) {
    const size_t textLength = std::strlen(text);
    Check(textLength <= size_t(kSettingsReadLimit - 1), "piece length");
    Check(std::strlen(value) < textLength || (textLength == 0 && value[0] == '\0'),
          "value inside its line");
    ParseSettingsNumber(value);
  }
  Check(value[0] == '\0', "empty value at the end");
  std::fclose(file);
  return 0;
}
