// The chooser's directory rule: the chosen path up to the name, without its last backslash.
#include "dialog/chooser_path.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ChosenDirectoryTest, KeepsThePathUpToTheNameWithoutItsLastBackslash) {
  struct Row {
    const char* label;
    const char* path;
    size_t offset;
    const char* directory;
  };
  // The offset is the index of the name's first character: 8 in C:\maps\hill.bmp, so the 7
  // characters before the backslash stay.
  const Row rows[] = {
      {"one level", "C:\\maps\\hill.bmp", 8, "C:\\maps"},
      {"drive root", "C:\\hill.bmp", 3, "C:"},
      {"two levels", "C:\\maps\\deep\\hill.bmp", 13, "C:\\maps\\deep"},
      {"share root", "\\\\server\\share\\hill.bmp", 15, "\\\\server\\share"},
      {"offset past the end", "C:\\maps", 40, "C:\\maps"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char directory[261];
    // With the buffer full of x, the comparison holds only if the function writes its own
    // terminator.
    memset(directory, 'x', sizeof directory);
    ChosenDirectory(directory, sizeof directory, row.path, row.offset);
    EXPECT_STREQ(directory, row.directory);
  }
  // Five bytes hold four characters of C:\maps and the terminator.
  char small[5];
  ChosenDirectory(small, sizeof small, "C:\\maps\\hill.bmp", 8);
  EXPECT_STREQ(small, "C:\\m");
}

}  // namespace
