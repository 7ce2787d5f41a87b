// The tool runner and the picture writers of the CLI tests.
#include "tests/support/cli_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <turbojpeg.h>
#endif

#include "tests/support/bmp_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs the built tool as a child process for the tests and makes the pictures they feed it. A run
// sends both output streams to stdout.txt and stderr.txt in the working directory, reads them back
// without carriage returns and removes them, so two runs must not share a directory at the same
// time. Windows starts the process directly, other systems go through a shell line. The picture
// writers mostly ask a callback for the colour at a column and a row counted from the top, and
// return the file's bytes for WriteBytes to store.
void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}

std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Nothing inside the argument is escaped, so it must not contain the quote character itself.
std::string Quoted(const std::string& arg) {
#if defined(_WIN32)
  return "\"" + arg + "\"";
#else
  return "'" + arg + "'";
#endif
}

}  // namespace

std::string ToolPath(const fs::path& path) {
#if defined(_WIN32)
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  // Only a path from the root gets the drive: "/a/b" becomes "Z:\a\b", while a relative path just
  // has its slashes turned.
  if (!text.empty() && text[0] == '\\') text = "Z:" + text;
  return text;
#else
  return path.string();
#endif
}

fs::path TestDirectory(const std::string& area) {
  // Is null outside a running test, so TestDirectory must be called from a test or its fixture's
  // SetUp.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir =
      fs::path(ToolPath(fs::path(TELLUMORPH_BINARY_DIR) / "tests" / area / info->name()));
  // Leftovers of an earlier run go first, so a test cannot mistake an old output file for its own.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

CliRun RunTellumorph(const std::vector<std::string>& args, const fs::path& directory,
                     [[maybe_unused]] const std::string& shellPrefix) {
#if defined(_WIN32)
  const fs::path out = directory / "stdout.txt", err = directory / "stderr.txt";
  CliRun run;
  const std::string exe = ToolPath(fs::path(TELLUMORPH_BINARY_DIR) / "bin" / "tellumorph.exe");
  std::string command = Quoted(exe);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  // TRUE makes the two file handles inheritable; together with the TRUE passed to CreateProcessA
  // it lets the child write to them.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outFile =
      CreateFileA(out.string().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE errFile =
      CreateFileA(err.string().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes the command line as a writable buffer, so it is copied out of the string
  // and given its own terminator.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const std::string cwd = directory.string();
  if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                     &startup, &process)) {
    // The exit code is final only once the process has ended, so the wait comes before
    // GetExitCodeProcess.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = int(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Closed before the files are read: they were opened with share mode 0, which refuses a second
  // opening while these handles live.
  CloseHandle(outFile);
  CloseHandle(errFile);
  run.out = WithoutCarriageReturns(ReadText(out));
  run.err = WithoutCarriageReturns(ReadText(err));
  fs::remove(out);
  fs::remove(err);
  return run;
#else
  std::string arguments;
  for (const std::string& arg : args) arguments += " " + Quoted(arg);
  return RunTellumorphLine(arguments, directory, shellPrefix);
#endif
}

#if !defined(_WIN32)
// `arguments` goes into the line as shell text, so the caller does the quoting, as RunTellumorph
// does. shellPrefix stands right before the tool, after the cd.
CliRun RunTellumorphLine(const std::string& arguments, const fs::path& directory,
                         const std::string& shellPrefix) {
  const fs::path out = directory / "stdout.txt", err = directory / "stderr.txt";
  // The cd comes first so that relative file names in the arguments mean files in `directory`; if
  // it fails, && keeps the tool from running. Input is /dev/null, so a read from it ends at once
  // instead of waiting.
  const std::string command = "cd " + Quoted(directory.string()) + " && " + shellPrefix +
                              Quoted(std::string(TELLUMORPH_BINARY_DIR) + "/bin/tellumorph") + " " +
                              arguments + " >" + Quoted(out.string()) + " 2>" +
                              Quoted(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  CliRun run;
  // -1 stands for a shell that did not exit normally, as when a signal ended it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = WithoutCarriageReturns(ReadText(out));
  run.err = WithoutCarriageReturns(ReadText(err));
  fs::remove(out);
  fs::remove(err);
  return run;
}
#endif

std::vector<uint8_t> Bmp24(int32_t width, int32_t rows, const Pixels& pixel, bool topDown) {
  // A negative height is how BMP marks a top-down file; the callback's row is counted from the top
  // either way.
  return bmptest::MakeBmp(width, topDown ? -rows : rows, [&](int32_t column, int32_t fromTop) {
    const Rgba p = pixel(column, fromTop);
    return bmptest::Bgr{p.blue, p.green, p.red};
  });
}

std::vector<uint8_t> Bmp8Grey(int32_t width, int32_t rows, const Pixels& pixel) {
  bmptest::BmpFormat format;
  format.bitCount = 8;
  format.colourTable = bmptest::GreyTable();
  format.pelsPerMeter = 0;
  return bmptest::MakeBmpOf(width, rows, format, [&](int32_t column, int32_t fromTop, uint8_t* at) {
    // The red sample is stored as the table index, and since entry i of the table is grey i, it is
    // also the grey shown.
    at[0] = pixel(column, fromTop).red;
  });
}

std::vector<uint8_t> Bmp32(int32_t width, int32_t rows, const Pixels& pixel, bool bitfields) {
  bmptest::BmpFormat format;
  format.bitCount = 32;
  if (bitfields) {
    // BI_BITFIELDS keeps the 40-byte header and puts the three masks after it.
    format.compression = bmptest::kBiBitfields;
    // Read as a little-endian number, the pixel's byte 0 is the lowest, so these masks match the
    // blue, green, red order written below.
    format.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};  // red, green, blue
  }
  format.pelsPerMeter = 0;
  return bmptest::MakeBmpOf(width, rows, format, [&](int32_t column, int32_t fromTop, uint8_t* at) {
    const Rgba p = pixel(column, fromTop);
    at[0] = p.blue;
    at[1] = p.green;
    at[2] = p.red;
    at[3] = p.alpha;
  });
}

std::vector<uint8_t> Png(int32_t width, int32_t rows, const Pixels& pixel, int channels) {
  std::vector<uint8_t> raw;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = pixel(c, r);
      const uint8_t all[4] = {p.red, p.green, p.blue, p.alpha};
      // Keeps the first `channels` samples: 1 gives red alone as the grey, 3 leaves out alpha, 4
      // keeps it.
      raw.insert(raw.end(), all, all + (channels == 1 ? 1 : channels));
    }
  }
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        // Appends instead of assigning, so the result is right however many pieces the writer
        // hands over.
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, width, rows, channels, raw.data(), width * channels);
  return png;
}

namespace {

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// One chunk: length, type, data, CRC over type and data.
void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // The 12 bytes are length, type and CRC, 4 each: a 13-byte IHDR makes a 25-byte chunk with its
  // CRC at byte 21.
  std::vector<uint8_t> chunk(12 + data.size(), 0);
  PutBE32(chunk, 0, uint32_t(data.size()));
  for (int i = 0; i < 4; ++i) chunk[4 + size_t(i)] = uint8_t(type[i]);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  PutBE32(chunk, 8 + data.size(), Crc32(chunk.data() + 4, 4 + data.size()));
  png.insert(png.end(), chunk.begin(), chunk.end());
}

}  // namespace

// Claims any size without holding its pixels: signature, IHDR and at most one IDAT of zeros, with
// no IEND. This lets a small file declare a huge picture.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t rows, size_t filler) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr(13, 0);
  PutBE32(ihdr, 0, width);
  PutBE32(ihdr, 4, rows);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // colour type: RGB
  AppendChunk(png, "IHDR", ihdr);
  if (filler > 0) AppendChunk(png, "IDAT", std::vector<uint8_t>(filler, 0));
  return png;
}

std::vector<uint8_t> Png16(int32_t width, int32_t rows, const Pixels16& pixel, int channels) {
  // Written by hand, so that the test does not lean on the decoder's library: the scanlines (filter
  // byte 0, big-endian samples) in a zlib stream of stored deflate blocks.
  std::vector<uint8_t> raw;
  for (int32_t r = 0; r < rows; ++r) {
    raw.push_back(0);
    for (int32_t c = 0; c < width; ++c) {
      const Rgb16 p = pixel(c, r);
      const uint16_t all[3] = {p.red, p.green, p.blue};
      for (int k = 0; k < channels; ++k) {
        raw.push_back(uint8_t(all[k] >> 8));
        raw.push_back(uint8_t(all[k]));
      }
    }
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  // A stored block's length has 16 bits, so the data is cut at 65535 bytes: 70000 bytes give a
  // block of 65535 with flag 0 and one of 4465 with flag 1. The at == 0 case still writes one
  // final block when there is no data.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    zlib.push_back(at + n >= raw.size() ? 1 : 0);  // BFINAL on the last, BTYPE 00: stored
    // After the flag byte come the length and its complement, both low byte first, unlike the
    // big-endian fields of the PNG around them.
    zlib.insert(zlib.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed bytes, big-endian after the blocks
  for (uint8_t byte : raw) {
    // Reducing at each step keeps both sums below 65536, so they fit side by side in the 32-bit
    // checksum.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const size_t end = zlib.size();
  zlib.resize(end + 4);
  PutBE32(zlib, end, (b << 16) | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr(13, 0);
  PutBE32(ihdr, 0, uint32_t(width));
  PutBE32(ihdr, 4, uint32_t(rows));
  ihdr[8] = 16;                     // bit depth
  ihdr[9] = channels == 1 ? 0 : 2;  // colour type: grey or RGB
  AppendChunk(png, "IHDR", ihdr);
  AppendChunk(png, "IDAT", zlib);
  AppendChunk(png, "IEND", {});
  return png;
}

#if !defined(_WIN32)
std::vector<uint8_t> Jpeg(int32_t width, int32_t rows, const Pixels& pixel, bool grey,
                          int quality) {
  std::vector<uint8_t> raw;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = pixel(c, r);
      if (grey) {
        raw.push_back(p.red);
      } else {
        raw.insert(raw.end(), {p.red, p.green, p.blue});
      }
    }
  }
  tjhandle handle = tjInitCompress();
  // Left null so that the library allocates the buffer; it is copied into `jpeg` and then released
  // with tjFree.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> jpeg;
  // A pitch of 0 means rows without padding, as `raw` holds them. Colour is kept at 4:4:4, so no
  // chroma is averaged between pixels.
  if (tjCompress2(handle, raw.data(), width, 0, rows, grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_444, quality, TJFLAG_ACCURATEDCT) == 0) {
    jpeg.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  // Marks the test as failed but does not stop it; the caller still gets the empty vector.
  EXPECT_FALSE(jpeg.empty()) << "libjpeg-turbo wrote no JPEG";
  return jpeg;
}
#endif

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
