# orbisle_write_credits(<file> <sources>): writes the credits of the sample
# content. Each source is "<package>|<files>|<licence>|<what was made>", the
# licence as the package's copyright file gives it for those files; the
# package's version is looked up here.

function(orbisle_write_credits file sources)
  set(text "Credits of the sample content\n=============================\n\n")
  string(APPEND text "Made by the content builder of this project: the globe's meshes, the Sun, atmosphere and\n"
                     "pole-letter scenes and their images, the splash screen, the tuning files, the object types, the hand-placed oceans and poles of the\n"
                     "objects database, the pictures of the on-screen controls, the oceans' and the natural zones'\n"
                     "rough outlines (pick_shapes.txt) and the people: procedural stand-in figures with their\n"
                     "pictures (People_*.png); the star sprites (Star01.png, Star02.png), the particle clouds' atlas\n"
                     "(CloudPuffs.png), the dark generated sky of the\n"
                     "sky boxes (Space*.png) and the planets' spheres, rings and flat tints unless a package below gives\n"
                     "their pictures; the stand-in buildings and deer (buildings_LOD.SSS, animals_LOD.SSS, painted\n"
                     "from Build_paint.png and Deer_paint.png), plain boxes and roofs around listed cities and land points; the stand-in forests (trees.SSS, Trees_leaves.png\n"
                     "and the tree caches Trees*.bin), low-poly cones, crossed quads and cylinders over listed forest\n"
                     "areas; the stand-in planes (planes.SSS), their liveries (Planes_livery.png), their contrails (Planes_contrail.png) and the regions they\n"
                     "fly between (PlaneZones.txt); the stand-in grass (grass.SSS, Grass_blade.png, Grass_light.png,\n"
                     "Grass_density_*.png: crossed-quad blades over patches of listed regions, noise kept off the water); the stand-in ships and icebreakers (ships.SSS: low-poly hulls\n"
                     "with wakes on routes of our own across the oceans and the Arctic, Ships_paint.png,\n"
                     "Ship_Waves.png); the ocean currents (currents.SSS: ribbons along our own\n"
                     "approximate paths, CurrentRibbon.png, CurrentArrows.png); and the built-in music track (music01.ogg)\n"
                     "unless a package below gives it.\n")
  foreach(source ${sources})
    string(REPLACE "|" ";" fields "${source}")
    list(GET fields 0 package)
    list(GET fields 1 files)
    list(GET fields 2 licence)
    list(GET fields 3 made)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(APPEND text "\nDebian package ${package} ${version}\n"
                       "  Files: ${files}\n"
                       "  Licence: ${licence} (see /usr/share/doc/${package}/copyright)\n"
                       "  Made: ${made}\n")
  endforeach()
  file(WRITE ${file}.tmp "${text}")
  file(RENAME ${file}.tmp ${file})
endfunction()
