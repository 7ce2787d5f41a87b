// The .mtl of a textured .obj.
#include "meshio/material_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "meshio/mesh_file.h"
#include "meshio/new_file.h"
#include "meshio/pending_output.h"
#include "meshio/writers.h"

namespace meshio {

namespace fs = std::filesystem;

// Cuts the extension off by its length and puts the new one in its place: "a/Mesh.OBJ" gives
// "a/Mesh.MTL", "a/Mesh.Obj" gives "a/Mesh.mtl", and a name with no extension just gains ".mtl".
std::string MaterialPathOf(const std::string& objPath) {
  const fs::path path(objPath);
  const std::string extension = path.extension().string();
  bool upper = !extension.empty();
  for (char ch : extension.substr(extension.empty() ? 0 : 1))
    upper = upper && std::isupper(static_cast<unsigned char>(ch));
  const size_t stem = objPath.size() - extension.size();
  return objPath.substr(0, stem) + (upper ? ".MTL" : ".mtl");
}

std::string PictureReferenceOf(const std::string& materialPath, const std::string& picturePath) {
  std::error_code error;
  const fs::path picture = fs::absolute(picturePath, error);
  if (error) return picturePath;
  const fs::path folder = fs::absolute(fs::path(materialPath), error).parent_path();
  if (error) return picture.generic_string();
  // Works on the path text alone, so symbolic links are not followed: a picture /pics/a.png seen
  // from /out/mesh.mtl becomes "../pics/a.png".
  const fs::path relative =
      picture.lexically_normal().lexically_relative(folder.lexically_normal());
  // A picture on another drive has no relative path from here.
  return relative.empty() ? picture.generic_string() : relative.generic_string();
}

std::string MaterialText(const std::string& picture) {
  return std::string("# tellumorph material\n") + "newmtl " + kObjMaterialName +
         "\n"
         "Ka 1 1 1\n"
         "Kd 1 1 1\n"
         "Ks 0 0 0\n"
         "d 1\n"
         "illum 1\n"
         "map_Kd " +
         picture + "\n";
}

int WriteMaterialFile(const std::string& path, const std::string& picture, int* error) {
  int failure = 0;
  const std::string temporary = TemporaryPathOf(path);
  const std::string text = MaterialText(picture);
  errno = 0;
  std::FILE* out = CreateNewFile(temporary);
  if (out == nullptr) {
    if (error != nullptr) *error = errno;
    return -1;
  }
  // Registered only once the create has succeeded, so a file that already stood under this name is
  // never put up for removal.
  RegisterPendingOutput(temporary, path);
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (!ok) failure = errno;
  errno = 0;
  // Closing flushes what is still buffered, so a full disk may show only here. The close runs even
  // after a failed write, whose errno is then kept.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  std::error_code renamed;
  if (ok) fs::rename(temporary, path, renamed);
  // When the rename was skipped, `renamed` is still clear and `failure` keeps the errno of the
  // write or close.
  if (renamed) failure = renamed.value();
  if (!ok || renamed) std::remove(temporary.c_str());
  ClearPendingOutput();
  if (error != nullptr) *error = ok && !renamed ? 0 : failure;
  return ok && !renamed ? 0 : -1;
}

}  // namespace meshio
