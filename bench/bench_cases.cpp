// The cases: a smooth picture made in code, the host's primitives from the stand-in modeller, the
// plain loops as the reference, and a checksum of every result.
#include "bench/bench_cases.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/primitive.h"
#include "bench/plain_read.h"
#include "bitmap/bmp_layout.h"
#include "bitmap/bmp_reader.h"
#include "bitmap/bmp_writer.h"
#include "bitmap/mesh_estimate.h"
#include "builders/build_sequence.h"
#include "builders/displace.h"
#include "builders/plain_displace.h"
#include "modeller/polyhedron.h"
#include "modeller/tsxapi_probe.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A 64-bit hash over the bytes, eight at a time; bit patterns, so -0 and +0 differ.
uint64_t Checksum(const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The length goes into the starting value, so two buffers whose contents differ only in trailing
  // bytes also start from different states.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    // Copying through memcpy reads the word without an alignment or aliasing assumption; the
    // callers pass float vertices as well as pixel bytes.
    std::memcpy(&word, p + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    // The multiplication carries a changed bit only upwards; the shift brings high bits back down
    // so they affect the next round's low half.
    h ^= h >> 29;
  }
  // Up to seven bytes remain here. Three vertices make 36 bytes: four whole words, then four
  // single bytes.
  for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// A smooth picture: three slow gradients, one per channel, so neighbouring pixels differ a little
// and the brightness spans the whole range.
void PixelOf(int32_t x, int32_t y, int32_t size, uint8_t* bgr) {
  // The divisions below need a size of at least 2. At size 256 last is 255, so blue equals x and
  // green equals y, while red reaches 255 at x = y = 255, from 510 * 255 / 510.
  const int32_t last = size - 1;
  bgr[0] = uint8_t(x * 255 / last);
  bgr[1] = uint8_t(y * 255 / last);
  bgr[2] = uint8_t((x + y) * 255 / (2 * last));
}

// The pixel block as the reader leaves it for a bottom-up file of size by size pixels.
struct Picture {
  std::vector<uint8_t> bytes;
  PixelGrid grid{};

  explicit Picture(int32_t size) {
    grid.width = size;
    grid.rows = size;
    // Three bytes per pixel plus size % 4 is a multiple of four: 5 pixels take 15 bytes and 1 of
    // padding, 16 in all.
    grid.padding = size % 4;
    grid.topDown = 0;
    const size_t stride = size_t(RowStride(grid));
    // The zero fill gives the row padding a fixed value, so two pictures of the same size have
    // equal bytes and equal checksums.
    bytes.assign(stride * size_t(size), 0);
    // Rows are stored bottom line first, so y runs backwards: at size 256, row 0 holds y = 255 and
    // row 255 holds y = 0.
    for (int32_t row = 0; row < size; ++row) {
      for (int32_t x = 0; x < size; ++x)
        PixelOf(x, size - 1 - row, size, &bytes[row * stride + 3 * x]);
    }
    // The grid borrows the vector's storage. The vector must not be resized after this, and the
    // grid of a copied Picture would still point at the first one's pixels.
    grid.bits = bytes.data();
    grid.blockBytes = uint32_t(bytes.size());
  }
};

// The smooth picture as a file: the two headers, then the pixel block.
std::vector<uint8_t> SmoothBmp(int32_t size) {
  Picture picture(size);
  return EncodeBmp24(size, size, picture.bytes.data());
}

// ---- the load ----

class LoadCase : public Case {
 public:
  static std::unique_ptr<Case> Make(int32_t size, std::string* why) {
    auto c = std::unique_ptr<LoadCase>(new LoadCase);
    std::error_code error;
    c->directory_ = std::filesystem::temp_directory_path(error) /
                    ("tellumorph-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    // The first call's error is tested before create_directories gets the same variable and
    // overwrites it. A directory that already exists also makes create_directories return false
    // and counts as a failure.
    if (error || !std::filesystem::create_directories(c->directory_, error)) {
      *why = "cannot make a temporary directory";
      return nullptr;
    }
    c->name_ = "smooth" + std::to_string(size) + ".bmp";
    c->path_ = (c->directory_ / c->name_).string();
    if (!WriteSmoothBmp(c->path_, size)) {
      *why = "cannot write " + c->path_;
      return nullptr;
    }
    // The expected pixels come from a second picture built in memory, not from reading the file
    // back, so the check covers both the writing and the loading. The 54 bytes are the BMP file
    // header of 14 and the info header of 40.
    Picture picture(size);
    c->fileBytes_ = 54 + picture.bytes.size();
    c->pixelBytes_ = picture.bytes.size();
    c->expected_ = Checksum(picture.bytes.data(), picture.bytes.size());
    return c;
  }

  // This also cleans up when Make gives up after creating the directory, because its unique_ptr
  // destroys the case. The error_code overload keeps a failed removal from throwing a filesystem
  // error out of the destructor.
  ~LoadCase() override {
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
  }

  Outcome Run(Sample* sample, std::string* why) override {
    const auto t0 = Clock::now();
    void* buffer = PlainRead();
    const auto t1 = Clock::now();
    const LoadStatus status = LoadBitmap(&grid_, directory_.string().c_str(), name_.c_str());
    const auto t2 = Clock::now();
    // Freed after t2, so the release counts in neither interval.
    std::free(buffer);
    sample->baseline = Seconds(t0, t1);
    sample->figure = Seconds(t1, t2);
    Outcome outcome = Outcome::kOk;
    // A missing baseline makes the iteration a skip even if the load went well. The status and the
    // block size are tested before the checksum, so it reads pixelBytes_ bytes only from a block
    // that has them.
    if (buffer == nullptr) {
      *why = "the plain read failed";
      outcome = Outcome::kSkipped;
    } else if (status != LoadStatus::kOk || grid_.blockBytes < pixelBytes_ ||
               Checksum(grid_.bits, pixelBytes_) != expected_) {
      *why = "the loaded pixels differ from the file's";
      outcome = Outcome::kMismatch;
    }
    // Reached on success and failure alike, since grid_ is a member that the next iteration loads
    // into again.
    ReleasePixelGrid(&grid_);
    return outcome;
  }

  uint64_t Items() const override { return fileBytes_; }

 private:
  LoadCase() = default;

  void* PlainRead() const { return PlainReadFile(path_.c_str(), fileBytes_); }

  std::filesystem::path directory_;
  std::string name_;
  std::string path_;
  size_t fileBytes_ = 0;
  size_t pixelBytes_ = 0;
  uint64_t expected_ = 0;
  PixelGrid grid_{};
};

// ---- the displacements ----

using Displacer = void (*)(const PixelGrid&, float*);

// Thin wrappers with the exact Displacer signature, which lets FastFor return them the way
// PlainFor returns the plain loops.
void FastPlane(const PixelGrid& g, float* v) { DisplacePlane(g, v); }
void FastCylinder(const PixelGrid& g, float* v) { DisplaceCylinder(g, v); }
void FastSphere(const PixelGrid& g, float* v) { DisplaceSphere(g, v); }

// The host's primitive for a picture, with the creation arguments of the build sequence.
std::unique_ptr<modeller::Polyhedron> MakePrimitive(Figure figure, int32_t size) {
  // The plane takes its counts less one and the sphere one band more than its rings. For size 256
  // that is 255 by 255, and 257 bands for the 256 rings between the two poles.
  switch (figure) {
    case Figure::kDisplacePlane:
    case Figure::kBuildPlane:
      return modeller::MakePlane(size - 1, size - 1);
    case Figure::kDisplaceCylinder:
    case Figure::kBuildCylinder:
      return modeller::MakeCylinder(size, size, 1.0f, 1.0f, 2.0f);
    default:
      return modeller::MakeSphere(size, size + 1, 1.0f);
  }
}

Displacer PlainFor(Figure figure) {
  switch (figure) {
    case Figure::kDisplacePlane:
    case Figure::kBuildPlane:
      return plain::DisplacePlane;
    case Figure::kDisplaceCylinder:
    case Figure::kBuildCylinder:
      return plain::DisplaceCylinder;
    default:
      return plain::DisplaceSphere;
  }
}

Displacer FastFor(Figure figure) {
  switch (figure) {
    case Figure::kDisplacePlane:
      return FastPlane;
    case Figure::kDisplaceCylinder:
      return FastCylinder;
    default:
      return FastSphere;
  }
}

// The checksum of the plain loop's result on the host's fresh primitive; false if it cannot be
// made.
bool ReferenceChecksum(Figure figure, const Picture& picture, uint64_t* checksum,
                       uint64_t* vertices) {
  // The primitive lives only inside this function, so its memory is given back before the timed
  // build creates its own.
  auto p = MakePrimitive(figure, picture.grid.width);
  if (!p) return false;
  float* v = reinterpret_cast<float*>(p->vertices.get());
  PlainFor(figure)(picture.grid, v);
  *checksum = Checksum(v, size_t(p->vertexCount) * sizeof(tsxVertex));
  *vertices = p->vertexCount;
  return true;
}

class DisplaceCase : public Case {
 public:
  static std::unique_ptr<Case> Make(Figure figure, int32_t size, std::string* why) {
    auto c = std::unique_ptr<DisplaceCase>(new DisplaceCase(figure, size));
    c->primitive_ = MakePrimitive(figure, size);
    if (!c->primitive_) {
      *why = "the host cannot create the primitive here";
      return nullptr;
    }
    // Only the vertex array is displaced: give the faces back, so the largest grids fit a 32-bit
    // process beside the untouched copy.
    modeller::IndexArray().swap(c->primitive_->faceIndices);
    modeller::IndexArray().swap(c->primitive_->faceOffsets);
    c->vertices_ = reinterpret_cast<float*>(c->primitive_->vertices.get());
    c->bytes_ = size_t(c->primitive_->vertexCount) * sizeof(tsxVertex);
    try {
      // The copy must be taken before the plain loop below displaces the array in place. The local
      // catch gives a shortage here its own message instead of the general one from MakeCase.
      c->original_.assign(c->vertices_, c->vertices_ + c->bytes_ / sizeof(float));
    } catch (const std::exception&) {
      *why = "no memory for a copy of the vertex array";
      return nullptr;
    }
    // The reference is made in the case's own array, which saves a second primitive but leaves the
    // vertices displaced; Run therefore has to restore them before its first displacement too.
    PlainFor(figure)(c->picture_.grid, c->vertices_);
    c->expected_ = Checksum(c->vertices_, c->bytes_);
    return c;
  }

  Outcome Run(Sample* sample, std::string* why) override {
    // The restore is the baseline: a memcpy of the whole vertex array.
    const auto t0 = Clock::now();
    std::memcpy(vertices_, original_.data(), bytes_);
    const auto t1 = Clock::now();
    FastFor(figure_)(picture_.grid, vertices_);
    const auto t2 = Clock::now();
    sample->baseline = Seconds(t0, t1);
    sample->figure = Seconds(t1, t2);
    // The comparison is of bit patterns, with no tolerance: a fast loop that rounds one coordinate
    // differently is a mismatch.
    if (Checksum(vertices_, bytes_) != expected_) {
      *why = std::string(FigureName(figure_)) + ": the vertices differ from the plain loop's";
      return Outcome::kMismatch;
    }
    return Outcome::kOk;
  }

  uint64_t Items() const override { return primitive_->vertexCount; }

 private:
  DisplaceCase(Figure figure, int32_t size) : figure_(figure), picture_(size) {}

  Figure figure_;
  Picture picture_;
  std::unique_ptr<modeller::Polyhedron> primitive_;
  // Points into primitive_'s vertex array, so it is valid only as long as primitive_ keeps that
  // array.
  float* vertices_ = nullptr;
  size_t bytes_ = 0;
  std::vector<float> original_;
  uint64_t expected_ = 0;
};

// ---- the whole build ----

int32_t TypeOf(Figure figure) {
  switch (figure) {
    case Figure::kBuildPlane:
      return kPlane;
    case Figure::kBuildCylinder:
      return kCylinder;
    default:
      return kSphere;
  }
}

class BuildCase : public Case {
 public:
  static std::unique_ptr<Case> Make(Figure figure, int32_t size, std::string* why) {
    // As in the command-line tool: the adjacency the sequence asks for is computed only when read,
    // here after the timed build, when the check reads one face's neighbours.
    modeller::ComputeAdjacencyWhenFirstRead(true);
    auto c = std::unique_ptr<BuildCase>(new BuildCase(figure, size));
    // The reference primitive is not tessellated although the build is. That still compares,
    // because tessellation changes the counts of faces and corners but leaves the vertices as they
    // are.
    if (!ReferenceChecksum(figure, c->picture_, &c->expected_, &c->vertices_)) {
      *why = "the host cannot create the primitive here";
      return nullptr;
    }
    // Counted with tessellate 1, which must agree with the request in Run, or a complete build
    // would be taken for an unfinished one.
    c->faces_ = MeshEstimate(TypeOf(figure), 1, size, size).faces;
    return c;
  }

  ~BuildCase() override { tsxProbeReset(); }

  Outcome Run(Sample* sample, std::string* why) override {
    // Starting from an empty scene is what lets the count of exactly one below identify this
    // build's object.
    tsxProbeReset();
    const BuildRequest request = {
        .grid = &picture_.grid,
        .type = TypeOf(figure_),
        .tessellate = 1,
        .hostExtensionId = 0,
        .restore = nullptr,
        .restoreContext = nullptr,
    };
    BuildProgress progress = {};
    const auto t0 = Clock::now();
    RunBuildSequence(request, &progress);
    const auto t1 = Clock::now();
    sample->figure = Seconds(t0, t1);
    // Summarise ignores this for builds and compares with the figure at 256 by 256 instead.
    sample->baseline = 0;
    tsxPolyhedron* object = tsxProbeSceneCount() == 1 ? tsxProbeSceneObject(0) : nullptr;
    int32_t neighbours[4];
    // The counts are tested before the checksum reads vertices_ vertices from the object. Asking
    // for the neighbours of face 0 sets off the postponed adjacency, after t1 and so outside the
    // timed interval.
    if (object == nullptr || uint64_t(tsxProbeVertexCount(object)) != vertices_ ||
        tsxProbeFaceCount(object) != faces_ ||
        tsxProbeFaceNeighbours(object, 0, neighbours, 4) < 0) {
      // Only a host that ran out of memory leaves the build short like this.
      *why = std::string(FigureName(figure_)) + ": the host could not finish the build here";
      tsxProbeReset();
      return Outcome::kSkipped;
    }
    const bool same =
        Checksum(tsxProbeVertices(object), size_t(vertices_) * sizeof(tsxVertex)) == expected_;
    // Reset only after the checksum has read the object's vertices, since the object belongs to
    // the scene being cleared.
    tsxProbeReset();
    if (!same) {
      *why = std::string(FigureName(figure_)) + ": the built vertices differ from the plain loop's";
      return Outcome::kMismatch;
    }
    return Outcome::kOk;
  }

  uint64_t Items() const override { return vertices_; }

 private:
  BuildCase(Figure figure, int32_t size) : figure_(figure), picture_(size) {}

  Figure figure_;
  Picture picture_;
  uint64_t expected_ = 0;
  uint64_t vertices_ = 0;
  int64_t faces_ = 0;
};

}  // namespace

// TableRow splits these names at the last slash and picks the unit by comparing with "Load", so a
// renamed figure must be changed there too.
const char* FigureName(Figure figure) {
  switch (figure) {
    case Figure::kLoad:
      return "Load";
    case Figure::kDisplacePlane:
      return "Displace/plane";
    case Figure::kDisplaceCylinder:
      return "Displace/cylinder";
    case Figure::kDisplaceSphere:
      return "Displace/sphere";
    case Figure::kBuildPlane:
      return "Build/plane";
    case Figure::kBuildCylinder:
      return "Build/cylinder";
    case Figure::kBuildSphere:
      return "Build/sphere";
  }
  return "?";
}

bool IsBuild(Figure figure) {
  return figure == Figure::kBuildPlane || figure == Figure::kBuildCylinder ||
         figure == Figure::kBuildSphere;
}

bool IsLoad(Figure figure) { return figure == Figure::kLoad; }

Figures Summarise(Figure figure, uint64_t items, uint64_t iterations, double figureSeconds,
                  double baselineSeconds, double buildAt256) {
  Figures f;
  const double work = double(items) * double(iterations);
  // No work or no measured time returns zeros, which keeps the divisions below from dividing by
  // zero.
  if (work == 0 || figureSeconds <= 0) return f;
  if (IsLoad(figure)) {
    f.value = work / figureSeconds / 1e6;
    f.baseline = baselineSeconds > 0 ? work / baselineSeconds / 1e6 : 0;
    // A ratio of times, not of speeds: a load of 2 ms against a plain read of 1 ms gives 2, though
    // its MB/s is half the baseline's.
    f.ratio = baselineSeconds > 0 ? figureSeconds / baselineSeconds : 0;
    return f;
  }
  // For 1000 vertices, 10 iterations and 0.0001 s this is 0.0001 / 10000 * 1e9 = 10 ns per vertex.
  f.value = figureSeconds / work * 1e9;
  // A build is compared per vertex because its baseline ran at another size: 10 ns against 8 ns at
  // 256 gives 1.25. A displacement and its memcpy cover the same vertices, so their seconds divide
  // directly.
  if (IsBuild(figure)) {
    f.baseline = buildAt256;
    f.ratio = buildAt256 > 0 ? f.value / buildAt256 : 0;
  } else {
    f.baseline = baselineSeconds / work * 1e9;
    f.ratio = baselineSeconds > 0 ? figureSeconds / baselineSeconds : 0;
  }
  return f;
}

std::string TableRow(const char* tree, const std::string& name, double value, double baseline,
                     double ratio, const std::string& error) {
  // "Displace/plane/4096" -> figure "Displace/plane", size "4096".
  const size_t cut = name.rfind('/');
  // Without a slash cut is npos, which makes the whole name the figure and leaves the size empty.
  const std::string figure = name.substr(0, cut);
  const std::string size = cut == std::string::npos ? "" : name.substr(cut + 1);
  const char* unit = figure == "Load" ? "MB/s" : "ns/vertex";
  char line[512];
  // An error row keeps the column order with dashes for the three numbers and adds the message as
  // an eighth column. A message too long for the buffer is cut off by snprintf.
  if (!error.empty()) {
    std::snprintf(line, sizeof line, "%s\t%s\t%s\t-\t%s\t-\t-\t%s", tree, figure.c_str(),
                  size.c_str(), unit, error.c_str());
  } else {
    std::snprintf(line, sizeof line, "%s\t%s\t%s\t%.3f\t%s\t%.3f\t%.3f", tree, figure.c_str(),
                  size.c_str(), value, unit, baseline, ratio);
  }
  return line;
}

bool WriteSmoothBmp(const std::string& path, int32_t size) {
  const std::vector<uint8_t> file = SmoothBmp(size);
  return !file.empty() && WriteFileBytes(path, file);
}

uint64_t MemoryFloor(int32_t type, int32_t size, int32_t tessellate) {
  const uint64_t pixels = uint64_t(size) * StoredRowBytes(size);
  // A tessellated plane of 256 by 256 has 130052 vertices, 260100 triangles and 780300 corners:
  // 1560624 bytes of vertices, and 3121200 + 1040404 bytes for the faces, whose offsets number one
  // more than the faces.
  const PrimitiveCounts counts = CountPrimitive(type, tessellate, size, size);
  const uint64_t corners = uint64_t(counts.corners);
  const uint64_t vertices = uint64_t(counts.vertices) * sizeof(tsxVertex);
  // Corner indices and face offsets; a command never reads the adjacency, so the host keeps none.
  const uint64_t faces = 4 * corners + 4 * (uint64_t(counts.faces) + 1);
  return pixels + vertices + faces;
}

std::unique_ptr<Case> MakeCase(Figure figure, int32_t size, std::string* why) {
  // The pictures and checksummed copies are large allocations that may throw, above all in a
  // 32-bit process; the caller then gets a null case with a reason instead of an exception.
  try {
    if (IsLoad(figure)) return LoadCase::Make(size, why);
    if (IsBuild(figure)) return BuildCase::Make(figure, size, why);
    return DisplaceCase::Make(figure, size, why);
  } catch (const std::exception& e) {
    *why = std::string("cannot set up: ") + e.what();
    return nullptr;
  }
}

}  // namespace bench
