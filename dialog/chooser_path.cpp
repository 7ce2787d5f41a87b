// Splitting the open-file chooser's full path into the base directory and the file name.
#include "dialog/chooser_path.h"

#include <cstring>

void ChosenDirectory(char* directory, size_t size, const char* path, size_t fileOffset) {
  if (size == 0) return;
  size_t length = strnlen(path, fileOffset);
  if (length > size - 1) length = size - 1;
  memcpy(directory, path, length);
  directory[length] = '\0';
  // Stored directories carry no trailing separator: "%s\%s" adds it back.
  if (length > 0 && directory[length - 1] == '\\') directory[length - 1] = '\0';
}
