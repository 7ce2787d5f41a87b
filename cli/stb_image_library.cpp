// stb_image compiled once for the CLI (Debian's header in both trees).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
