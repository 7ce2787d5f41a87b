// The message of a build that the host could not create.
#include "dialog/build_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CreateFailureMessage, NamesTheTypeTheBitmapAndItsSize) {
  struct Case {
    int32_t type;
    const char* name;
    int32_t width, rows;
    const char* expected;
  };
  // A type outside 0 to 2 still gets a message, with the word "primitive", as 3 and -1 show. An
  // empty name is put in as it is, which leaves two blanks after "for".
  const Case cases[] = {
      {0, "hill.bmp", 4096, 4096,
       "Could not create the plane for hill.bmp (4096 x 4096 pixels): the host has no memory for "
       "it."},
      {1, "pattern.bmp", 7, 5,
       "Could not create the cylinder for pattern.bmp (7 x 5 pixels): the host has no memory for "
       "it."},
      {2, "PLANET.BMP", 3, 30000,
       "Could not create the sphere for PLANET.BMP (3 x 30000 pixels): the host has no memory for "
       "it."},
      {3, "odd.bmp", 3, 3,
       "Could not create the primitive for odd.bmp (3 x 3 pixels): the host has no memory for it."},
      {-1, "", 3, 3,
       "Could not create the primitive for  (3 x 3 pixels): the host has no memory for it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    char text[200];
    // The result is the message's length without its terminator, as strlen counts it.
    EXPECT_EQ(FormatCreateFailure(text, sizeof text, c.type, c.name, c.width, c.rows),
              strlen(c.expected));
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(CreateFailureMessage, IsCutToTheBufferAndTerminated) {
  const std::string longName(300, 'n');
  char text[64];
  memset(text, '#', sizeof text);
  // The result counts the characters stored, not the length of the whole message: 31 characters of
  // "Could not create the plane for " and 32 of the 300 n's make 63.
  EXPECT_EQ(FormatCreateFailure(text, sizeof text, 0, longName.c_str(), 5, 5), sizeof text - 1);
  EXPECT_EQ(std::string(text),
            ("Could not create the plane for " + longName).substr(0, sizeof text - 1));
  // The buffer still holds the cut message, so its first letter shows whether this call touched
  // it.
  EXPECT_EQ(FormatCreateFailure(text, 0, 0, "hill.bmp", 5, 5), 0u);
  EXPECT_EQ(text[0], 'C');  // a zero size writes nothing
}

}  // namespace
