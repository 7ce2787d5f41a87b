# Renders a lithophane (a flat plate whose thickness carries the picture) as it is meant to be seen:
# lit from behind, so thin parts glow and thick ones stay dark. The plate is imported as Blender
# reads the file, filled with an absorbing volume, and seen from above against a light below it.
#   blender -b --factory-startup --python docs/render_lithophane.py -- MESH OUT.png [WIDTH HEIGHT]
import sys

import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:]
mesh_path, out_path = args[0], args[1]
width, height = (int(args[2]), int(args[3])) if len(args) >= 4 else (640, 440)

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj, do_unlink=True)
extension = mesh_path[mesh_path.rfind("."):].lower()
{
    ".obj": lambda: bpy.ops.import_scene.obj(filepath=mesh_path),
    ".ply": lambda: bpy.ops.import_mesh.ply(filepath=mesh_path),
    ".stl": lambda: bpy.ops.import_mesh.stl(filepath=mesh_path),
}[extension]()
plate = [o for o in bpy.data.objects if o.type == "MESH"][0]
points = [plate.matrix_world @ v.co for v in plate.data.vertices]
low = Vector([min(p[i] for p in points) for i in range(3)])
high = Vector([max(p[i] for p in points) for i in range(3)])
centre = (low + high) / 2
span = high - low

# Light enters through a clear surface and is absorbed on its way through, a little less in red than
# in blue (a warm glow): about 40 % passes the thinnest part of a 0.8 to 3.0 plate, 3 % the thickest.
material = bpy.data.materials.new("lithophane")
material.use_nodes = True
nodes = material.node_tree.nodes
links = material.node_tree.links
nodes.clear()
output = nodes.new("ShaderNodeOutputMaterial")
surface = nodes.new("ShaderNodeBsdfTransparent")
volume = nodes.new("ShaderNodeVolumeAbsorption")
volume.inputs["Color"].default_value = (0.35, 0.25, 0.2, 1)
volume.inputs["Density"].default_value = 1.5
links.new(surface.outputs["BSDF"], output.inputs["Surface"])
links.new(volume.outputs["Volume"], output.inputs["Volume"])
plate.data.materials.clear()
plate.data.materials.append(material)

# A glowing sheet under the plate, larger than it; the camera straight above, square on.
bpy.ops.mesh.primitive_plane_add(size=1, location=(centre.x, centre.y, low.z - 5))
light = bpy.context.active_object
light.scale = (span.x * 1.5, span.y * 1.5, 1)
glow = bpy.data.materials.new("glow")
glow.use_nodes = True
glow.node_tree.nodes.clear()
emit = glow.node_tree.nodes.new("ShaderNodeEmission")
emit.inputs["Strength"].default_value = 3.0
glow_out = glow.node_tree.nodes.new("ShaderNodeOutputMaterial")
glow.node_tree.links.new(emit.outputs["Emission"], glow_out.inputs["Surface"])
light.data.materials.append(glow)

camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
camera.data.type = "ORTHO"
camera.data.ortho_scale = 1.05 * max(span.x, span.y * width / height)
camera.location = (centre.x, centre.y, high.z + 50)
bpy.context.scene.collection.objects.link(camera)
bpy.context.scene.camera = camera

world = bpy.data.worlds.new("world")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.02, 0.02, 0.02, 1)
bpy.context.scene.world = world

scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 32
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = width, height
scene.render.image_settings.file_format = "PNG"
scene.view_settings.view_transform = "Standard"
scene.render.filepath = out_path
bpy.ops.render.render(write_still=True)
print("render_lithophane: %s -> %s" % (mesh_path, out_path))
