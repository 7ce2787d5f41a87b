# Imports mesh files into an empty Blender scene, one at a time, and prints per file what Blender
# holds: "FILE vertices V faces F triangles T low X Y Z high X Y Z top X Y Z", the box in world
# space and `top` the highest vertex; then "FILE uvs U image W H": the meshes' UV layers and the
# size of the first image their materials' nodes use (0 0 without). Run headless:
#   blender -b --factory-startup --python blender_import.py -- FILE...
import sys

import bpy
import numpy

# Debian 12's Blender imports glTF through code that still uses numpy.bool, which that numpy no
# longer has.
numpy.bool = bool

IMPORTERS = {
    ".obj": lambda path: bpy.ops.import_scene.obj(filepath=path),
    ".ply": lambda path: bpy.ops.import_mesh.ply(filepath=path),
    ".stl": lambda path: bpy.ops.import_mesh.stl(filepath=path),
    ".glb": lambda path: bpy.ops.import_scene.gltf(filepath=path),
}


def clear():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)


def describe(path):
    clear()
    result = IMPORTERS[path[path.rfind("."):].lower()](path)
    if "FINISHED" not in result:
        return "%s import failed: %s" % (path, result)
    vertices = faces = triangles = 0
    points = []
    for obj in bpy.data.objects:
        if obj.type != "MESH":
            continue
        mesh = obj.data
        vertices += len(mesh.vertices)
        faces += len(mesh.polygons)
        triangles += sum(len(p.vertices) - 2 for p in mesh.polygons)
        points += [obj.matrix_world @ v.co for v in mesh.vertices]
    if not points:
        return "%s holds no mesh" % path
    low = [min(p[i] for p in points) for i in range(3)]
    high = [max(p[i] for p in points) for i in range(3)]
    top = max(points, key=lambda p: p[2])
    # To 6 decimals, and the rounding noise of Blender's axis conversion (-0.0000001) as 0.
    xyz = lambda v: " ".join("%.6f" % (round(c, 6) + 0.0) for c in v)
    return "%s vertices %d faces %d triangles %d low %s high %s top %s" % (
        path, vertices, faces, triangles, xyz(low), xyz(high), xyz(top))


def texture(path):
    uvs = 0
    size = (0, 0)
    for obj in bpy.data.objects:
        if obj.type != "MESH":
            continue
        uvs += len(obj.data.uv_layers)
        for material in obj.data.materials:
            if material is None or not material.use_nodes:
                continue
            for node in material.node_tree.nodes:
                if node.type == "TEX_IMAGE" and node.image is not None and size == (0, 0):
                    size = tuple(node.image.size)
    return "%s uvs %d image %d %d" % (path, uvs, size[0], size[1])


files = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
for path in files:
    print("blender_import: " + describe(path), flush=True)
    print("blender_texture: " + texture(path), flush=True)
