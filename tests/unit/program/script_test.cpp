// The scripted mode's action lines and path helpers.
#include "modeller/program/script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using viewer::Action;

// Each line is parsed as a script of its own, so its single step has number 1.
TEST(ParseScript, EachActionWithItsArgument) {
  struct Row {
    const char* line;
    Action action;
    // A value of -1 means that no number was given, which keeps a bare "tessellate" apart from
    // "tessellate off" and its 0. For select it is the type: plane 0, cylinder 1, sphere 2.
    int value;
    // The text after the action with its outer blanks removed; blanks inside it stay, as in a path
    // with a space. For "expect scene 3" it holds only "scene", and the count goes to the value.
    const char* argument;
  };
  const Row rows[] = {
      {"activate", Action::kActivate, -1, ""},
      {"deactivate", Action::kDeactivate, -1, ""},
      {"select plane", Action::kSelect, 0, ""},
      {"select cylinder", Action::kSelect, 1, ""},
      {"select   sphere  ", Action::kSelect, 2, ""},
      {"tessellate", Action::kTessellate, -1, ""},
      {"tessellate on", Action::kTessellate, 1, ""},
      {"tessellate off", Action::kTessellate, 0, ""},
      {"load Z:\\my maps\\hill.bmp", Action::kLoad, -1, "Z:\\my maps\\hill.bmp"},
      {"create", Action::kCreate, -1, ""},
      {"wait", Action::kWait, -1, ""},
      {"screenshot plane view", Action::kScreenshot, -1, "plane view"},
      {"export scene.obj", Action::kExport, -1, "scene.obj"},
      {"sleep 250", Action::kSleep, 250, ""},
      {"sleep 0", Action::kSleep, 0, ""},
      {"close", Action::kClose, -1, ""},
      {"expect active", Action::kExpect, -1, "active"},
      {"expect inactive", Action::kExpect, -1, "inactive"},
      {"expect scene 3", Action::kExpect, 3, "scene"},
      {"new", Action::kNewScene, -1, ""},
      {"await dragged", Action::kAwait, -1, "dragged"},
      {"\t create \r", Action::kCreate, -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const viewer::Script script = viewer::ParseScript(row.line);
    // These two assertions come before steps[0] is read. A failure here ends the whole test, so
    // the later rows do not run.
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(script.steps[0].action, row.action);
    EXPECT_EQ(script.steps[0].value, row.value);
    EXPECT_EQ(script.steps[0].argument, row.argument);
    EXPECT_EQ(script.steps[0].number, 1);
  }
}

// A step's number counts actions, not lines: "select plane" is on the sixth line of this text but
// is step 2. Both CRLF and LF end a line, no carriage return stays in the step's text, and the
// last line needs no line end.
TEST(ParseScript, NumbersStepsSkippingBlankAndCommentLines) {
  const viewer::Script script = viewer::ParseScript(
      "# the plane\r\n\r\nactivate\r\n   \n  # indented comment\nselect plane\ncreate");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.steps.size(), 3u);
  EXPECT_EQ(script.steps[0].text, "activate");
  EXPECT_EQ(script.steps[1].text, "select plane");
  EXPECT_EQ(script.steps[1].number, 2);
  EXPECT_EQ(script.steps[2].text, "create");
  EXPECT_EQ(script.steps[2].number, 3);
  // A script with no actions is valid: it gives no steps and no error.
  EXPECT_TRUE(viewer::ParseScript("").steps.empty());
  EXPECT_EQ(viewer::ParseScript("\n\n# nothing\n").error, "");
}

// The message has the form "step N (line): reason", with the line trimmed, so "export   " is
// reported as "export". In the last row the faulty line is the fifth of the text but the third
// action, hence step 3.
TEST(ParseScript, AFaultyLineNamesItsStepAndWhatIsWrong) {
  struct Row {
    const char* text;
    const char* error;
  };
  // Keywords are case-sensitive, so "Plane" is refused. The large sleep value is over the 32-bit
  // int limit of 2147483647 and must be refused rather than wrap round. Names for screenshot and
  // await may not contain a path.
  const Row rows[] = {
      {"activate\nfly away", "step 2 (fly away): unknown action 'fly'"},
      {"select cube", "step 1 (select cube): the type must be plane, cylinder or sphere"},
      {"select", "step 1 (select): the type must be plane, cylinder or sphere"},
      {"select Plane", "step 1 (select Plane): the type must be plane, cylinder or sphere"},
      {"create now", "step 1 (create now): takes no argument"},
      {"tessellate twice", "step 1 (tessellate twice): takes nothing, on or off"},
      {"load", "step 1 (load): needs a path"},
      {"export   ", "step 1 (export): needs a path"},
      {"screenshot", "step 1 (screenshot): needs a name"},
      {"screenshot ..\\x", "step 1 (screenshot ..\\x): the name must be a plain file name"},
      {"await", "step 1 (await): needs a name"},
      {"await C:\\cue", "step 1 (await C:\\cue): the name must be a plain file name"},
      {"sleep", "step 1 (sleep): needs a number of milliseconds"},
      {"sleep -5", "step 1 (sleep -5): needs a number of milliseconds"},
      {"sleep 99999999999", "step 1 (sleep 99999999999): needs a number of milliseconds"},
      {"expect", "step 1 (expect): expects active, inactive or scene N"},
      {"expect scene", "step 1 (expect scene): expect scene needs an object count"},
      {"expect active now", "step 1 (expect active now): expects active, inactive or scene N"},
      {"# ok\nactivate\n\ncreate\nwait 5", "step 3 (wait 5): takes no argument"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const viewer::Script script = viewer::ParseScript(row.text);
    EXPECT_EQ(script.error, row.error);
    // Parsing is all or nothing: in the first row "activate" is valid, yet it is not returned, so
    // a caller cannot run half of a faulty script.
    EXPECT_TRUE(script.steps.empty());
  }
}

// The result uses backslashes throughout, including the part that came from the base. A drive
// letter, a server share or a leading slash makes a path absolute, and then the base is ignored,
// even its drive.
TEST(ResolvePath, RelativePathsJoinTheBaseAbsoluteOnesStay) {
  struct Row {
    const char* base;
    const char* path;
    const char* expected;
  };
  // A base that already ends in a separator does not get a second one. An empty base adds none,
  // since "\a.bmp" would mean the root instead of the current directory.
  const Row rows[] = {
      {"Z:\\projects\\samples", "terrain.bmp", "Z:\\projects\\samples\\terrain.bmp"},
      {"Z:\\projects\\samples\\", "maps/hill.bmp", "Z:\\projects\\samples\\maps\\hill.bmp"},
      {"Z:/projects/out", "scene.obj", "Z:\\projects\\out\\scene.obj"},
      {"Z:\\projects", "C:\\maps\\hill.bmp", "C:\\maps\\hill.bmp"},
      {"Z:\\projects", "\\\\server\\share\\a.bmp", "\\\\server\\share\\a.bmp"},
      {"Z:\\projects", "/tmp/a.bmp", "\\tmp\\a.bmp"},
      {"", "a.bmp", "a.bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.base) + " + " + row.path);
    EXPECT_EQ(viewer::ResolvePath(row.base, row.path), row.expected);
  }
}

// Unlike ResolvePath, this keeps the slashes as they were written. A bare file name gives "." and
// a file in the root keeps the separator as its directory, because an empty string would lose that
// difference.
TEST(DirectoryOf, SplitsAtTheLastSeparator) {
  struct Row {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Row rows[] = {
      {"Z:\\projects\\samples\\demo.script", "Z:\\projects\\samples", "demo.script"},
      {"Z:/projects/demo.script", "Z:/projects", "demo.script"},
      {"demo.script", ".", "demo.script"},
      {"\\demo.script", "\\", "demo.script"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(viewer::DirectoryOf(row.path), row.directory);
    EXPECT_EQ(viewer::FileNameOf(row.path), row.name);
  }
}

}  // namespace
