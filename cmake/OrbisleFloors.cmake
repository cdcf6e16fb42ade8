# The floors of the source tree, lowest first. A folder includes headers only
# from its own floor and the floors below it, never from a higher one, so no
# two folders include each other; the include-floors test checks this on
# every run of the test command. Each folder builds one library (or program)
# and links only libraries of lower floors.
set(ORBISLE_FLOORS
  platform            # stand-ins for the system interfaces
  desktop             # shared desktop services, the live-settings protocol
  FileUtils           # resource-file access
  Engine              # engine utilities, scene loading, the application base
  ObjectsDB           # the objects database
  Project/materials   # material sets and the fog range, shared by the scene parts
  Project/sound       # sound output and music
  Project/places      # screen texts, the named places' object groups
  Project/grid        # the geographic grid
  Project/camera      # cameras, compass
  Project/ui          # picking, the information pop-up, on-screen controls
  Project/atmosphere  # lighting, scattering, water, weather, the Sun
  Project/sky         # starry sky and solar system
  Project/population  # theme content
  Project/earth       # the scene controller
  Project/app         # the engine program
  Settings            # the screen-saver module
  content)            # sample content and its builder
