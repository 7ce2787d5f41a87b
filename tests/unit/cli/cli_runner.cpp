// The tool runner and the picture writers of the CLI tests.
#include "tests/unit/cli/cli_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

// Stores the low 16 bits of v, low byte first, and drops the rest. Like the two helpers below it
// writes into bytes that must already exist, so the vector has to be sized beforehand.
void PutLE16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
// Low byte first, as BMP wants it: 1078 (0x436) becomes 36 04 00 00.
void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// High byte first, as PNG wants it: 13 becomes 00 00 00 0D.
void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}

// The two headers of a BMP: file header, then the 40-byte info header.
std::vector<uint8_t> BmpHeaders(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t offBits,
                                uint32_t pixelBytes, uint32_t colours) {
  // Filled with zeros at full size, so the header fields not set below, the row padding and the
  // palette's fourth bytes are right without being written.
  std::vector<uint8_t> file(offBits + pixelBytes, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLE32(file, 2, offBits + pixelBytes);  // bfSize
  PutLE32(file, 10, offBits);              // bfOffBits
  PutLE32(file, 14, 40);                   // biSize
  PutLE32(file, 18, uint32_t(width));
  // A negative height keeps its two's complement bits, which is how a BMP says its rows run from
  // the top: -30 is stored as 0xFFFFFFE2.
  PutLE32(file, 22, uint32_t(height));
  PutLE16(file, 26, 1);  // biPlanes
  PutLE16(file, 28, uint32_t(bits));
  PutLE32(file, 30, compression);
  PutLE32(file, 34, pixelBytes);  // biSizeImage
  PutLE32(file, 46, colours);     // biClrUsed
  return file;
}

// Lets the same expected text match on Windows, where lines end in "\r\n". A lone return is
// dropped too, so text passed through here cannot show how a line was redrawn.
std::string WithoutCarriageReturns(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Keeps spaces and shell characters in one argument. Nothing inside is escaped, so arg must not
// contain the quote character itself.
std::string Quoted(const std::string& arg) {
#if defined(_WIN32)
  return "\"" + arg + "\"";
#else
  return "'" + arg + "'";
#endif
}

}  // namespace

// On Windows "/tmp/a.bmp" becomes "Z:\tmp\a.bmp": slashes are turned first, then a path without a
// drive that starts at the root gets one. Elsewhere the path is returned as it is.
std::string ToolPath(const fs::path& path) {
#if defined(_WIN32)
  std::string text = path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  if (!text.empty() && text[0] == '\\') text = "Z:" + text;
  return text;
#else
  return path.string();
#endif
}

// Must be called while a test runs, since the name comes from the current test. The suite's name
// is not part of the path, so tests of the same name need different areas.
fs::path TestDirectory(const std::string& area) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::path(ToolPath(fs::path(TELLUMORPH_BINARY_DIR) / "tests" / area / info->name()));
  // Emptied first, so a file left by an earlier run cannot satisfy a check that the tool wrote it.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs the tool to its end with `directory` as working directory, sends both streams to files
// there and reads them back. The file names are fixed, so two runs in one directory must not
// overlap.
CliRun RunTellumorph(const std::vector<std::string>& args, const fs::path& directory) {
  const fs::path out = directory / "stdout.txt", err = directory / "stderr.txt";
  CliRun run;
#if defined(_WIN32)
  const std::string exe = ToolPath(fs::path(TELLUMORPH_BINARY_DIR) / "bin" / "tellumorph.exe");
  std::string command = Quoted(exe);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  // The child can use the two files only if their handles are inheritable and CreateProcessA is
  // told to pass handles on.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outFile = CreateFileA(out.string().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE errFile = CreateFileA(err.string().c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outFile;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes a writable, null-terminated buffer, hence the copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const std::string cwd = directory.string();
  if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &startup, &process)) {
    // The exit code is final only once the process has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = int(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Opened without sharing, the files cannot be read back until these handles are closed.
  CloseHandle(outFile);
  CloseHandle(errFile);
#else
  std::string command = "cd " + Quoted(directory.string()) + " && " +
                        Quoted(std::string(TELLUMORPH_BINARY_DIR) + "/bin/tellumorph");
  for (const std::string& arg : args) command += " " + Quoted(arg);
  // With /dev/null as input, a read from stdin ends at once instead of waiting on the terminal.
  command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  // The status is the shell's, which passes on the tool's exit code; -1 means the shell itself did
  // not exit normally.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = WithoutCarriageReturns(ReadText(out));
  run.err = WithoutCarriageReturns(ReadText(err));
  fs::remove(out);
  fs::remove(err);
  return run;
}

// `pixel` is asked by column and row from the top, whichever way the rows are stored.
std::vector<uint8_t> Bmp24(int32_t width, int32_t rows, const Pixels& pixel, bool topDown) {
  // Rows are padded to a multiple of 4 bytes; 3w + w % 4 is one because 3w + w is 4w. A width of
  // 15 gives 45 + 3 = 48.
  const uint32_t stride = uint32_t(3 * width + width % 4);
  std::vector<uint8_t> file = BmpHeaders(width, topDown ? -rows : rows, 24, 0, 54, stride * uint32_t(rows), 0);
  for (int32_t m = 0; m < rows; ++m) {
    const int32_t fromTop = topDown ? m : rows - 1 - m;
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = pixel(c, fromTop);
      uint8_t* at = file.data() + 54 + size_t(m) * stride + 3 * size_t(c);
      at[0] = p.blue;
      at[1] = p.green;
      at[2] = p.red;
    }
  }
  return file;
}

std::vector<uint8_t> Bmp8Grey(int32_t width, int32_t rows, const Pixels& pixel) {
  // One byte per pixel, rounded up to a multiple of 4: width 5 takes 8.
  const uint32_t stride = uint32_t((width + 3) / 4 * 4);
  const uint32_t offBits = 54 + 4 * 256;
  std::vector<uint8_t> file = BmpHeaders(width, rows, 8, 0, offBits, stride * uint32_t(rows), 256);
  for (uint32_t i = 0; i < 256; ++i) {
    // Entry i is grey level i, so the index stored for a pixel is its level.
    file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = uint8_t(i);  // blue, green, red, 0
  }
  for (int32_t m = 0; m < rows; ++m)
    for (int32_t c = 0; c < width; ++c) file[offBits + size_t(m) * stride + size_t(c)] = pixel(c, rows - 1 - m).red;
  return file;
}

std::vector<uint8_t> Bmp32(int32_t width, int32_t rows, const Pixels& pixel, bool bitfields) {
  // BI_BITFIELDS keeps the 40-byte header and puts the three masks after it.
  const uint32_t offBits = bitfields ? 54 + 12 : 54;
  std::vector<uint8_t> file = BmpHeaders(width, rows, 32, bitfields ? 3 : 0, offBits, 4 * uint32_t(width * rows), 0);
  if (bitfields) {
    // Read as a little-endian word, the bytes blue, green, red, alpha put red in bits 16 to 23, so
    // both variants store identical pixel bytes.
    PutLE32(file, 54, 0x00FF0000);  // red
    PutLE32(file, 58, 0x0000FF00);  // green
    PutLE32(file, 62, 0x000000FF);  // blue
  }
  for (int32_t m = 0; m < rows; ++m) {
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = pixel(c, rows - 1 - m);
      uint8_t* at = file.data() + offBits + 4 * (size_t(m) * size_t(width) + size_t(c));
      at[0] = p.blue;
      at[1] = p.green;
      at[2] = p.red;
      at[3] = p.alpha;
    }
  }
  return file;
}

std::vector<uint8_t> Png(int32_t width, int32_t rows, const Pixels& pixel, int channels) {
  std::vector<uint8_t> raw;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const Rgba p = pixel(c, r);
      const uint8_t all[4] = {p.red, p.green, p.blue, p.alpha};
      // One channel takes red as the grey level; three or four take the colours in order, with
      // alpha last.
      raw.insert(raw.end(), all, all + (channels == 1 ? 1 : channels));
    }
  }
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, width, rows, channels, raw.data(), width * channels);
  return png;
}

std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t rows) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Length 4, type 4, data 13 and CRC 4 bytes; the length field counts the data alone.
  std::vector<uint8_t> ihdr(25, 0);
  PutBE32(ihdr, 0, 13);
  ihdr[4] = 'I', ihdr[5] = 'H', ihdr[6] = 'D', ihdr[7] = 'R';
  PutBE32(ihdr, 8, width);
  PutBE32(ihdr, 12, rows);
  ihdr[16] = 8;  // bit depth
  ihdr[17] = 2;  // colour type: RGB
  png.insert(png.end(), ihdr.begin(), ihdr.end());  // CRC left 0: readers of the header skip it
  return png;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Also reads the binary mesh formats, so no byte may be translated. A file that cannot be opened
// gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
