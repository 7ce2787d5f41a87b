// The .mtl beside a textured .obj: the one material its meshes use, with the picture as its
// diffuse map, written whole or not at all like the mesh itself.
#pragma once
#include <string>

namespace meshio {

// The .mtl a textured `objPath` names: the same name with the extension ".mtl" (in the same case
// as .obj's, lower unless it is all upper).
std::string MaterialPathOf(const std::string& objPath);

// How the .mtl at `materialPath` names `picturePath` on its map_Kd line: relative to the .mtl's
// folder where the two have one, else the picture's absolute path.
std::string PictureReferenceOf(const std::string& materialPath, const std::string& picturePath);

// The .mtl's text: material kObjMaterialName, white, unlit by specular light, with `picture`
// (as PictureReferenceOf gives it) for its diffuse colour.
std::string MaterialText(const std::string& picture);

// Writes MaterialText(picture) to `path` through its temporary file (TemporaryPathOf), renamed
// into place when whole and registered meanwhile so that an interrupt removes it. Returns 0, or
// -1 with *error, when given, the errno of the step that failed.
int WriteMaterialFile(const std::string& path, const std::string& picture, int* error = nullptr);

}  // namespace meshio
