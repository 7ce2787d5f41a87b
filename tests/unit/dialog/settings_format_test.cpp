// The settings file: path rule, writer, line reader, number conversion and the restore's verdicts.
#include "dialog/settings_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file holding exactly `bytes`, opened for reading in text mode as the restore opens the real one
// (under Windows text mode turns CR LF into LF; a tmpfile() would be binary there).
class TextFile {
 public:
  // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
  // recorded with EXPECT and leaves file_ null. Each test therefore checks get() before it reads.
  // Two random numbers in the name keep test processes that run side by side off each other's
  // files.
  explicit TextFile(const std::string& bytes) {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() /
             ("tellumorph-settings-" + std::to_string(random()) + std::to_string(random())))
                .string();
    // Binary mode stores the bytes untranslated, so a row with CR LF or with a bare LF is on disk
    // exactly as written in the table.
    FILE* out = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(out, nullptr) << path_;
    if (out == nullptr) return;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    file_ = std::fopen(path_.c_str(), "r");
    EXPECT_NE(file_, nullptr) << path_;
  }
  // The stream is closed before the file is removed, because Windows does not normally delete a
  // file that is still open.
  ~TextFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::remove(path_.c_str());
  }
  // A copy would close the same stream and remove the same file a second time.
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // The object keeps ownership: callers read through the pointer but must not close it, and it is
  // dead once the TextFile goes out of scope.
  FILE* get() const { return file_; }

 private:
  std::string path_;
  // The constructor can return early, and the destructor and get() then rely on this null.
  FILE* file_ = nullptr;
};

// The end follows the last line too, so a joined file is always terminated. The row for a missing
// final line end has to cut that character off again.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The file a deactivation writes after a cylinder with Tessellate was built from C:\maps\hill.bmp.
std::vector<std::string> GoodLines() {
  // The order of the entries matters, not their keys: the restore takes the values by line
  // position, as type, tessellate, directory, name, x and y.
  return {"primitive type=1",     "tessellate=1", "base directory=C:\\maps",
          "base bitmap=hill.bmp", "windowx=120",  "windowy=-40"};
}

// Lines are numbered from 1, as in the section comments of the malformed table, so `line` must be
// 1 to 6. GoodWith(3, ...) replaces element 2, the directory.
std::vector<std::string> GoodWith(size_t line, const std::string& text) {
  std::vector<std::string> lines = GoodLines();
  lines[line - 1] = text;
  return lines;
}

// The rewind does two jobs: it makes the whole file readable wherever the stream stood, and it is
// the positioning call that C requires between writing and reading on one stream, as the writer
// tests do with their tmpfile().
std::string ReadAll(FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[256];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  return bytes;
}

// What the restore must give: the accepted count, and the values of the accepted lines (the rest
// default, as a row names only what was accepted).
struct Outcome {
  // The defaults let a row stop at its last accepted value: {2, 1, 1} means two lines accepted,
  // type 1 and tessellate 1. The constructor must stay non-explicit, or the brace lists in the
  // tables and kGood would no longer convert.
  Outcome(int accepted_, int32_t type_ = 0, int32_t tessellate_ = 0, std::string directory_ = "",
          std::string name_ = "", int32_t x_ = 0, int32_t y_ = 0)
      : accepted(accepted_),
        type(type_),
        tessellate(tessellate_),
        directory(std::move(directory_)),
        name(std::move(name_)),
        x(x_),
        y(y_) {}
  // Lines are accepted from the top without gaps, so a count of n always means the first n values
  // below.
  int accepted;
  int32_t type;
  int32_t tessellate;
  std::string directory;
  std::string name;
  int32_t x;
  int32_t y;
};

void ExpectOutcome(const RestoredSettings& got, const Outcome& want) {
  EXPECT_EQ(got.accepted, want.accepted);
  // With different counts the two sides do not cover the same values, so comparing them would only
  // bury the real failure.
  if (got.accepted != want.accepted) return;
  if (want.accepted >= 1) {
    EXPECT_EQ(got.primitiveType, want.type);
  }
  if (want.accepted >= 2) {
    EXPECT_EQ(got.tessellate, want.tessellate);
  }
  if (want.accepted >= 3) {
    EXPECT_EQ(std::string(got.baseDirectory), want.directory);
  }
  if (want.accepted >= 4) {
    EXPECT_EQ(std::string(got.bitmapName), want.name);
  }
  if (want.accepted >= 5) {
    EXPECT_EQ(got.windowX, want.x);
  }
  if (want.accepted >= 6) {
    EXPECT_EQ(got.windowY, want.y);
  }
}

// The values of GoodLines() after a full restore; the two must be changed together.
const Outcome kGood = {6, 1, 1, "C:\\maps", "hill.bmp", 120, -40};

TEST(SettingsPath, TempDirectoryRule) {
  struct Row {
    const char* label;
    const char* tempDir;
    const char* expected;
  };
  const Row rows[] = {
      {"trailing backslash as GetTempPathA gives it", "C:\\Users\\kim\\Temp\\",
       "C:\\Users\\kim\\Temp\\kovrel"},
      {"no trailing backslash", "C:\\Temp", "C:\\Temp\\kovrel"},
      {"only one backslash is removed", "C:\\Temp\\\\", "C:\\Temp\\\\kovrel"},
      {"drive root", "C:\\", "C:\\kovrel"},
      {"empty text", "", "\\kovrel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char out[kSettingsTextBytes];
    ASSERT_TRUE(SettingsPath(out, sizeof out, row.tempDir));
    EXPECT_STREQ(out, row.expected);
  }
}

TEST(SettingsPath, RefusesABufferTooSmall) {
  // "C:\T" + "\kovrel" is 11 characters: 12 bytes fit, 11 do not.
  char out[12];
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(SettingsPath(out, 12, "C:\\T\\"));
  EXPECT_STREQ(out, "C:\\T\\kovrel");
  // The buffer is filled again so that the empty string expected below must come from the refused
  // call and not from the successful one before it.
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(SettingsPath(out, 11, "C:\\T\\"));
  EXPECT_STREQ(out, "");
  // With size 0 there is no room even for a terminator, so only the result can be checked.
  EXPECT_FALSE(SettingsPath(out, 0, "C:\\T\\"));
}

TEST(SettingsWriter, WritesTheSixLines) {
  // This is an array and not a literal because the writer takes a trailing backslash off in the
  // caller's own buffer.
  char directory[kSettingsFieldBytes] = "C:\\maps";
  const SettingsRecord record = {2, 0, directory, "hill.bmp", -3, 700};
  // tmpfile() opens a binary stream, so the expected text has plain line feeds on every platform.
  // The CR LF form is covered by TextModeFileRoundTrip.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(WriteSettings(file, record));
  EXPECT_EQ(ReadAll(file),
            "primitive type=2\ntessellate=0\nbase directory=C:\\maps\nbase bitmap=hill.bmp\n"
            "windowx=-3\nwindowy=700\n");
  std::fclose(file);
}

TEST(SettingsWriter, DropsOneTrailingBackslashFromTheCallersDirectory) {
  struct Row {
    const char* label;
    const char* stored;
    const char* afterwards;  // in the caller's buffer and on line 3
  };
  const Row rows[] = {
      {"one backslash", "C:\\maps\\", "C:\\maps"},
      {"only the last of two", "C:\\maps\\\\", "C:\\maps\\"},
      {"drive root", "C:\\", "C:"},
      {"no backslash", "C:\\maps", "C:\\maps"},
      {"empty after a reset", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char directory[kSettingsFieldBytes];
    // The row's text is a literal and must not be modified, so the writer gets a writable copy,
    // fresh for each row.
    std::strcpy(directory, row.stored);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WriteSettings(file, {0, 0, directory, "", 0, 0}));
    // The trimmed directory is checked in both places, since the caller goes on using its buffer
    // after the write. "C:\" becomes "C:", and an empty text must pass without a look at a
    // character before its start.
    EXPECT_STREQ(directory, row.afterwards);
    EXPECT_EQ(ReadAll(file),
              "primitive type=0\ntessellate=0\nbase directory=" + std::string(row.afterwards) +
                  "\nbase bitmap=\nwindowx=0\nwindowy=0\n");
    std::fclose(file);
  }
}

TEST(SettingsWriter, NoFileWritesAndChangesNothing) {
  char directory[kSettingsFieldBytes] = "C:\\maps\\";
  EXPECT_FALSE(WriteSettings(nullptr, {1, 1, directory, "hill.bmp", 5, 5}));
  // The missing file is noticed before the directory is trimmed, so a failed write leaves the
  // caller's backslash in place.
  EXPECT_STREQ(directory, "C:\\maps\\");
}

TEST(SettingsNumber, ConvertsAsAtoiWithoutOverflow) {
  struct Row {
    const char* label;
    const char* text;
    int32_t expected;
  };
  // Conversion skips white space, takes one optional sign and then reads digits up to the first
  // other character. Without a digit at that point the result is 0, not an error: in "+-3" the
  // second sign ends the number before it starts. The restore depends on this, as it makes
  // "primitive type=sphere" a plane.
  const Row rows[] = {
      {"empty", "", 0},
      {"zero", "0", 0},
      {"plain", "2", 2},
      {"leading blanks", "   42", 42},
      {"every white space", " \t\n\v\f\r7", 7},
      {"plus sign", "+5", 5},
      {"minus sign", "-17", -17},
      {"minus zero", "-0", 0},
      {"sign alone", "-", 0},
      {"two signs", "+-3", 0},
      {"blank after the sign", "- 3", 0},
      {"stops at a letter", "12abc", 12},
      {"stops at a blank", "1 2", 1},
      {"letters first", "sphere", 0},
      {"CR after the digits", "1\r", 1},
      {"leading zeros", "0007", 7},
      {"largest", "2147483647", INT32_MAX},
      {"smallest", "-2147483648", INT32_MIN},
      // Beyond 32 bits the value saturates: a wrapped 4294967296 would read as 0, a valid type.
      {"one past the largest", "2147483648", INT32_MAX},
      {"one past the smallest", "-2147483649", INT32_MIN},
      {"2^32 saturates, does not wrap to 0", "4294967296", INT32_MAX},
      {"-(2^32 - 1) saturates, does not wrap to 1", "-4294967295", INT32_MIN},
      {"forty digits", "1234567890123456789012345678901234567890", INT32_MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ParseSettingsNumber(row.text), row.expected);
  }
}

TEST(SettingsLineReader, ValueAfterTheFirstEquals) {
  struct Row {
    const char* label;
    std::string line;
    std::string value;
  };
  // The value starts after the first '=' and runs to the line end, which is not part of it.
  // Nothing else is trimmed, so a directory or name may hold blanks and further equals signs.
  const Row rows[] = {
      {"key and value", "windowx=120\n", "120"},
      {"no equals sign", "windowx 120\n", ""},
      {"empty value", "base bitmap=\n", ""},
      {"further equals signs stay", "base directory=C:\\a=b=c\n", "C:\\a=b=c"},
      {"equals sign first", "=x\n", "x"},
      {"value begins with equals", "k==v\n", "=v"},
      {"blanks kept", "base bitmap= my hill.bmp \n", " my hill.bmp "},
      {"no line feed at the end of the file", "windowy=-40", "-40"},
      {"CR LF line end", "base bitmap=hill.bmp\r\n", "hill.bmp"},
      {"a CR not before LF stays", "base bitmap=hi\rll.bmp\n", "hi\rll.bmp"},
      {"of two CRs before LF one stays", "base bitmap=hill.bmp\r\r\n", "hill.bmp\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TextFile file(row.line);
    ASSERT_NE(file.get(), nullptr);
    char text[kSettingsTextBytes];
    char value[kSettingsTextBytes];
    // The result says whether a line was read, not whether it had a value: it is true for a line
    // without '=' and for a last line without a line feed.
    EXPECT_TRUE(ReadSettingsLine(file.get(), text, value));
    EXPECT_EQ(std::string(value), row.value);
  }
}

TEST(SettingsLineReader, EndOfFileGivesAnEmptyValueNotThePreviousOne) {
  TextFile file("windowx=120\n");
  ASSERT_NE(file.get(), nullptr);
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];
  ASSERT_TRUE(ReadSettingsLine(file.get(), text, value));
  EXPECT_STREQ(value, "120");
  // The value is cleared at the end of the file. If "120" were left in the buffer, a file that
  // lacks its last line would give the window's x again as its y.
  EXPECT_FALSE(ReadSettingsLine(file.get(), text, value));
  EXPECT_STREQ(value, "");
  // Reading on past the end stays harmless, which the restore needs when several lines are
  // missing.
  EXPECT_FALSE(ReadSettingsLine(file.get(), text, value));
  EXPECT_STREQ(value, "");
}

// A line longer than 998 characters is read in pieces of 998; each piece counts as a line.
TEST(SettingsLineReader, LongLinesComeIn998CharacterPieces) {
  struct Row {
    const char* label;
    const char* end;
  };
  const Row rows[] = {{"LF", "\n"}, {"CR LF", "\r\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // 5000 characters with an '=' at offset 3000, then a short line.
    std::string longLine(5000, 'a');
    // The offset counts from 0 and lies far beyond the first piece, so the test shows that each
    // piece is searched for '=' by itself.
    longLine[3000] = '=';
    TextFile file(longLine + row.end + "k=v" + row.end);
    ASSERT_NE(file.get(), nullptr);
    char text[kSettingsTextBytes];
    char value[kSettingsTextBytes];
    std::vector<std::string> pieces, values;
    // The vectors collect what each read returns until the end of the file, so an extra or missing
    // piece shows in the count.
    while (ReadSettingsLine(file.get(), text, value)) {
      pieces.push_back(text);
      values.push_back(value);
    }
    // Five full pieces, the 10 characters left over with their line end, and the short line make 7
    // reads.
    ASSERT_EQ(pieces.size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pieces[i].size(), 998u) << i;
    // The same "\n" is expected for both rows: a CR LF line end reaches the caller as a single
    // line feed.
    EXPECT_EQ(pieces[5], std::string(10, 'a') + "\n");  // 5000 = 5 * 998 + 10
    EXPECT_EQ(pieces[6], "k=v\n");
    // Offset 3000 lies in the fourth piece (2994 to 3991): its value is the 991 characters after
    // it.
    EXPECT_EQ(values, (std::vector<std::string>{"", "", "", std::string(991, 'a'), "", "", "v"}));
  }
}

// A CR LF line end counts as one character, so a line of 997 characters and CR LF is one read.
TEST(SettingsLineReader, CrLfCountsAsOneCharacterInTheLimit) {
  // "k=" and 995 characters make 997, and the line feed fills the limit of 998 exactly. If the CR
  // counted as well, the line end would no longer fit and would take up a read of its own.
  const std::string line = "k=" + std::string(995, 'v');
  TextFile file(line + "\r\n" + "x=1\r\n");
  ASSERT_NE(file.get(), nullptr);
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];
  ASSERT_TRUE(ReadSettingsLine(file.get(), text, value));
  EXPECT_EQ(std::string(text), line + "\n");
  EXPECT_EQ(std::string(value), std::string(995, 'v'));
  // The next read must give the second line, which proves that nothing of the first line end was
  // left behind.
  ASSERT_TRUE(ReadSettingsLine(file.get(), text, value));
  EXPECT_STREQ(value, "1");
}

TEST(SettingsRestore, WriterAndRestoreRoundTrip) {
  struct Row {
    const char* label;
    int32_t type, tessellate;
    std::string directory, name;
    int32_t x, y;
    Outcome expected;
  };
  // The longest directory and name that the restore accepts. The name is made 4 characters shorter
  // because ".bmp" is added to it in the row.
  const std::string longest(kSettingsFieldChars, 'd');
  const std::string longestName(kSettingsFieldChars - 4, 'n');
  // Each row gives what is written and then what must come back. They differ where the writer
  // trims a backslash, and where an empty directory or name stops the restore: its line is
  // refused, so the position written as 7 and 8 is not restored.
  const Row rows[] = {
      {"plane", 0, 0, "C:\\maps", "hill.bmp", 10, 20, {6, 0, 0, "C:\\maps", "hill.bmp", 10, 20}},
      {"cylinder with Tessellate",
       1,
       1,
       "D:\\a b\\c",
       "x y.bmp",
       0,
       0,
       {6, 1, 1, "D:\\a b\\c", "x y.bmp", 0, 0}},
      {"sphere, negative position",
       2,
       1,
       "C:\\maps",
       "hill.bmp",
       -1200,
       -5,
       {6, 2, 1, "C:\\maps", "hill.bmp", -1200, -5}},
      {"extreme coordinates",
       0,
       0,
       "C:\\m",
       "h.bmp",
       INT32_MIN,
       INT32_MAX,
       {6, 0, 0, "C:\\m", "h.bmp", INT32_MIN, INT32_MAX}},
      {"directory with trailing backslash comes back without",
       1,
       0,
       "C:\\maps\\",
       "hill.bmp",
       1,
       2,
       {6, 1, 0, "C:\\maps", "hill.bmp", 1, 2}},
      {"drive root", 1, 0, "C:\\", "hill.bmp", 1, 2, {6, 1, 0, "C:", "hill.bmp", 1, 2}},
      {"equals signs in the values",
       2,
       0,
       "C:\\a=b",
       "=.bmp",
       3,
       4,
       {6, 2, 0, "C:\\a=b", "=.bmp", 3, 4}},
      {"260-character fields",
       0,
       1,
       longest,
       longestName + ".bmp",
       7,
       8,
       {6, 0, 1, longest, longestName + ".bmp", 7, 8}},
      // After a failed load the name is empty: the next restore stops at line 4 and resets.
      {"empty bitmap name", 2, 1, "C:\\maps", "", 7, 8, {3, 2, 1, "C:\\maps", "", 0, 0}},
      {"after a reset", 0, 1, "", "", 7, 8, {2, 0, 1, "", "", 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char directory[kSettingsFieldBytes];
    // The writer may shorten the directory in place, so it works on a copy and the row stays as it
    // was.
    std::strcpy(directory, row.directory.c_str());
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(
        WriteSettings(file, {row.type, row.tessellate, directory, row.name.c_str(), row.x, row.y}));
    // The restore reads from the stream's current position, which is the end of the file after
    // writing. The rewind also makes the change from writing to reading legal.
    std::rewind(file);
    RestoredSettings restored;
    EXPECT_EQ(RestoreSettings(file, &restored), row.expected.accepted);
    ExpectOutcome(restored, row.expected);
    std::fclose(file);
  }
}

// The real file: written in text mode and read back in text mode (CR LF on disk under Windows).
TEST(SettingsRestore, TextModeFileRoundTrip) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tellumorph-roundtrip-" + std::to_string(std::random_device()())))
                               .string();
  // The trailing backslash is there on purpose: the file must hold the trimmed directory, and the
  // restore must match kGood.
  char directory[kSettingsFieldBytes] = "C:\\maps\\";
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(WriteSettings(out, {1, 1, directory, "hill.bmp", 120, -40}));
  std::fclose(out);
  // Binary mode shows the line ends as they are on disk; text mode would hide the CR under
  // Windows.
  FILE* raw = std::fopen(path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
#if defined(_WIN32)
  const char* end = "\r\n";  // the file on disk holds CR LF
#else
  const char* end = "\n";
#endif
  EXPECT_EQ(ReadAll(raw), Join({"primitive type=1", "tessellate=1", "base directory=C:\\maps",
                                "base bitmap=hill.bmp", "windowx=120", "windowy=-40"},
                               end));
  std::fclose(raw);
  FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  RestoredSettings restored;
  EXPECT_EQ(RestoreSettings(in, &restored), 6);
  ExpectOutcome(restored, kGood);
  std::fclose(in);
  std::remove(path.c_str());
}

TEST(SettingsRestore, MalformedFiles) {
  struct Row {
    const char* label;
    std::string bytes;
    Outcome expected;
  };
  // Texts of exactly the greatest accepted length, 260 characters. The rows add one more character
  // to get 261, which is refused unless that character is the backslash that is removed.
  const std::string d260(kSettingsFieldChars, 'd');
  const std::string n260(kSettingsFieldChars, 'n');
  // The expected count is the number of lines before the refused one: a bad type gives 0, a bad
  // tessellate 1, a bad directory 2 and a bad name 3. Numbers hardly ever refuse a line, since a
  // missing one reads as 0. So an empty file gives 2: type 0 and tessellate 0 are valid, and the
  // empty directory is the first value refused.
  const Row rows[] = {
      {"the writer's own file", Join(GoodLines()), kGood},
      {"CR LF line ends", Join(GoodLines(), "\r\n"), kGood},
      {"no line end after the sixth line",
       Join(GoodLines()).substr(0, Join(GoodLines()).size() - 1), kGood},
      // Line 1: the type.
      {"type 3", Join(GoodWith(1, "primitive type=3")), {0}},
      {"type -1", Join(GoodWith(1, "primitive type=-1")), {0}},
      {"type 2^32 does not wrap to plane", Join(GoodWith(1, "primitive type=4294967296")), {0}},
      {"type without digits reads as plane",
       Join(GoodWith(1, "primitive type=sphere")),
       {6, 0, 1, "C:\\maps", "hill.bmp", 120, -40}},
      {"type with blanks, sign and trailing text",
       Join(GoodWith(1, "primitive type= +2 (sphere)")),
       {6, 2, 1, "C:\\maps", "hill.bmp", 120, -40}},
      {"line 1 without '=' reads as plane",
       Join(GoodWith(1, "primitive type 2")),
       {6, 0, 1, "C:\\maps", "hill.bmp", 120, -40}},
      // Line 2: Tessellate.
      {"tessellate 2", Join(GoodWith(2, "tessellate=2")), {1, 1}},
      {"tessellate -1", Join(GoodWith(2, "tessellate=-1")), {1, 1}},
      {"line 2 without '=' reads as 0",
       Join(GoodWith(2, "tessellate 1")),
       {6, 1, 0, "C:\\maps", "hill.bmp", 120, -40}},
      // Line 3: the directory.
      {"line 3 without '='", Join(GoodWith(3, "base directory C:\\maps")), {2, 1, 1}},
      {"empty directory", Join(GoodWith(3, "base directory=")), {2, 1, 1}},
      {"one-character directory", Join(GoodWith(3, "base directory=C")), {2, 1, 1}},
      {"lone backslash", Join(GoodWith(3, "base directory=\\")), {2, 1, 1}},
      {"drive root stored as drive and colon",
       Join(GoodWith(3, "base directory=C:\\")),
       {6, 1, 1, "C:", "hill.bmp", 120, -40}},
      {"trailing backslash removed once",
       Join(GoodWith(3, "base directory=C:\\maps\\\\")),
       {6, 1, 1, "C:\\maps\\", "hill.bmp", 120, -40}},
      {"two characters checked before the backslash goes",
       Join(GoodWith(3, "base directory=a\\")),
       {6, 1, 1, "a", "hill.bmp", 120, -40}},
      {"directory with '=' signs",
       Join(GoodWith(3, "base directory=C:\\x=1\\y=2")),
       {6, 1, 1, "C:\\x=1\\y=2", "hill.bmp", 120, -40}},
      {"260-character directory",
       Join(GoodWith(3, "base directory=" + d260)),
       {6, 1, 1, d260, "hill.bmp", 120, -40}},
      {"261 characters with a trailing backslash fit as 260",
       Join(GoodWith(3, "base directory=" + d260 + "\\")),
       {6, 1, 1, d260, "hill.bmp", 120, -40}},
      {"261-character directory is refused",
       Join(GoodWith(3, "base directory=" + d260 + "d")),
       {2, 1, 1}},
      // Line 4: the bitmap name.
      {"line 4 without '='", Join(GoodWith(4, "base bitmap hill.bmp")), {3, 1, 1, "C:\\maps"}},
      {"empty name after a failed load", Join(GoodWith(4, "base bitmap=")), {3, 1, 1, "C:\\maps"}},
      {"one-character name", Join(GoodWith(4, "base bitmap=h")), {3, 1, 1, "C:\\maps"}},
      {"two-character name",
       Join(GoodWith(4, "base bitmap=h.")),
       {6, 1, 1, "C:\\maps", "h.", 120, -40}},
      {"name with '=' signs",
       Join(GoodWith(4, "base bitmap=a=b.bmp")),
       {6, 1, 1, "C:\\maps", "a=b.bmp", 120, -40}},
      {"260-character name",
       Join(GoodWith(4, "base bitmap=" + n260)),
       {6, 1, 1, "C:\\maps", n260, 120, -40}},
      {"261-character name is refused",
       Join(GoodWith(4, "base bitmap=" + n260 + "n")),
       {3, 1, 1, "C:\\maps"}},
      // Lines 5 and 6: any number.
      {"line 5 without '=' gives x 0",
       Join(GoodWith(5, "windowx 120")),
       {6, 1, 1, "C:\\maps", "hill.bmp", 0, -40}},
      {"line 6 without '=' gives y 0",
       Join(GoodWith(6, "windowy -40")),
       {6, 1, 1, "C:\\maps", "hill.bmp", 120, 0}},
      {"coordinates with blanks and units",
       Join(GoodWith(5, "windowx=  -12px")),
       {6, 1, 1, "C:\\maps", "hill.bmp", -12, -40}},
      {"huge coordinate saturates",
       Join(GoodWith(6, "windowy=-99999999999")),
       {6, 1, 1, "C:\\maps", "hill.bmp", 120, INT32_MIN}},
      // Position only: keys are never read.
      {"lines in another order",
       Join({"tessellate=1", "primitive type=0", "base bitmap=C:\\maps", "base directory=hill.bmp",
             "windowy=7", "windowx=8"}),
       {6, 1, 0, "C:\\maps", "hill.bmp", 7, 8}},
      {"other keys",
       Join({"a=2", "b=1", "c=D:\\x", "d=y.bmp", "e=-1", "f=-2"}),
       {6, 2, 1, "D:\\x", "y.bmp", -1, -2}},
      {"lines after the sixth ignored",
       Join(GoodLines()) + "windowx=999\nprimitive type=7\n" + std::string(3000, 'z'), kGood},
      // Short files: a missing line is an empty value, never the previous line again.
      {"empty file", "", {2, 0, 0}},
      {"three lines: the directory is not taken as the name",
       Join({"primitive type=2", "tessellate=1", "base directory=C:\\maps"}),
       {3, 2, 1, "C:\\maps"}},
      {"five lines: y is 0, not x again",
       Join({"primitive type=2", "tessellate=1", "base directory=C:\\maps", "base bitmap=hill.bmp",
             "windowx=33"}),
       {6, 2, 1, "C:\\maps", "hill.bmp", 33, 0}},
      // Lines of 5000 characters are read in 998-character pieces, each piece taking a line's
      // place.
      {"5000-character directory line is refused",
       Join(GoodWith(3, "base directory=C:\\" + std::string(4985, 'd'))),
       {2, 1, 1}},
      {"5000-character line 2: its second piece is read as the directory",
       Join(GoodWith(2, "tessellate=1" + std::string(4988, ' '))),
       {2, 1, 1}},
      {"5000-character line 1: its pieces fill lines 2 and 3",
       Join(GoodWith(1, "primitive type=2" + std::string(4984, ' '))),
       {2, 2, 0}},
      {"a long line's last piece can be a value",
       Join({"primitive type=1", "tessellate=0" + std::string(986, ' ') + "x=C:\\long",
             "base bitmap=hill.bmp", "windowx=1", "windowy=2"}),
       {6, 1, 0, "C:\\long", "hill.bmp", 1, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TextFile file(row.bytes);
    ASSERT_NE(file.get(), nullptr);
    RestoredSettings restored;
    // The fill pattern makes a value that the restore counts as accepted but does not store differ
    // from the expected one. In zeroed memory a forgotten type or position of 0 would pass unseen.
    std::memset(&restored, 0x5a, sizeof restored);
    EXPECT_EQ(RestoreSettings(file.get(), &restored), row.expected.accepted);
    ExpectOutcome(restored, row.expected);
  }
}

// Each value takes exactly one line: after the restore the stream stands at the seventh line.
TEST(SettingsRestore, ReadsExactlySixLines) {
  // The extra line is a marker: reading it next shows that the restore took neither more nor fewer
  // than its six lines.
  TextFile file(Join(GoodLines()) + "seventh=1\n");
  ASSERT_NE(file.get(), nullptr);
  RestoredSettings restored;
  ASSERT_EQ(RestoreSettings(file.get(), &restored), 6);
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];
  // This read goes on from where the restore left the shared stream.
  ASSERT_TRUE(ReadSettingsLine(file.get(), text, value));
  EXPECT_STREQ(text, "seventh=1\n");
}

// A refused line ends the restore there: nothing after it is read.
TEST(SettingsRestore, StopsAtTheRefusedLine) {
  TextFile file(Join(GoodWith(2, "tessellate=5")));
  ASSERT_NE(file.get(), nullptr);
  RestoredSettings restored;
  ASSERT_EQ(RestoreSettings(file.get(), &restored), 1);
  char text[kSettingsTextBytes];
  char value[kSettingsTextBytes];
  ASSERT_TRUE(ReadSettingsLine(file.get(), text, value));
  // An empty value or the name here would mean that the restore had read on after its refusal.
  EXPECT_STREQ(value, "C:\\maps");
}

}  // namespace
