# Renders one mesh file as Blender shows it, headless, to a PNG: the file imported as Blender reads
# its format (so an upright import shows upright), seen from the front and above, with a sun and a
# plain clay material, or the mesh's own when it has a picture (--texture).
#   blender -b --factory-startup --python docs/render_mesh.py -- MESH OUT.png [WIDTH HEIGHT]
import math
import sys

import bpy
import numpy
from mathutils import Vector

# Debian 12's Blender imports glTF through code that still uses numpy.bool.
numpy.bool = bool

args = sys.argv[sys.argv.index("--") + 1:]
mesh_path, out_path = args[0], args[1]
width, height = (int(args[2]), int(args[3])) if len(args) >= 4 else (640, 480)

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj, do_unlink=True)
extension = mesh_path[mesh_path.rfind("."):].lower()
{
    ".obj": lambda: bpy.ops.import_scene.obj(filepath=mesh_path),
    ".ply": lambda: bpy.ops.import_mesh.ply(filepath=mesh_path),
    ".stl": lambda: bpy.ops.import_mesh.stl(filepath=mesh_path),
    ".glb": lambda: bpy.ops.import_scene.gltf(filepath=mesh_path),
}[extension]()

meshes = [o for o in bpy.data.objects if o.type == "MESH"]
clay = bpy.data.materials.new("clay")
clay.use_nodes = True
clay.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.75, 0.62, 0.48, 1)
def textured(obj):
    return any(m is not None and m.use_nodes and
               any(n.type == "TEX_IMAGE" and n.image is not None for n in m.node_tree.nodes)
               for m in obj.data.materials)


points = []
for obj in meshes:
    if not textured(obj):
        obj.data.materials.clear()
        obj.data.materials.append(clay)
    for polygon in obj.data.polygons:
        polygon.use_smooth = True
    points += [obj.matrix_world @ v.co for v in obj.data.vertices]
low = Vector([min(p[i] for p in points) for i in range(3)])
high = Vector([max(p[i] for p in points) for i in range(3)])
centre = (low + high) / 2
radius = (high - low).length / 2

# The camera in front (-Y) and above, looking at the centre, far enough for the whole box to fit;
# Blender's +Z is up.
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
bpy.context.scene.collection.objects.link(camera)
distance = 0.8 * radius / math.sin(camera.data.angle_y / 2)
camera.location = centre + distance * Vector((0.3, -1.0, 0.75)).normalized()
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
# A terrain at ground scale is kilometres across: the clipping range follows the scene.
camera.data.clip_start = distance / 1000
camera.data.clip_end = distance * 10
bpy.context.scene.camera = camera

sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", type="SUN"))
sun.data.energy = 4
sun.rotation_euler = (math.radians(58), math.radians(0), math.radians(35))
bpy.context.scene.collection.objects.link(sun)
world = bpy.data.worlds.new("world")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.9, 0.92, 0.95, 1)
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.6
bpy.context.scene.world = world

scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 24
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = width, height
scene.render.image_settings.file_format = "PNG"
scene.render.filepath = out_path
bpy.ops.render.render(write_still=True)
print("render_mesh: %s -> %s, box %s .. %s" % (mesh_path, out_path, tuple(low), tuple(high)))
