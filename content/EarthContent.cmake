# The real Earth from Debian data packages: imagery, globe scenes, textures and
# the places of the objects database. A missing source stops the configure
# step and names the package to install.

function(earth_require path package)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: install the Debian package ${package} "
                        "(bash scripts/run.sh installs it), or configure with -DORBISLE_EARTH_CONTENT=OFF")
  endif()
endfunction()

set(earth_dir ${CMAKE_CURRENT_BINARY_DIR}/earth)
if(ORBISLE_EARTH_IMAGERY STREQUAL "full")
  set(imagery_package flightgear-data-models)
  set(imagery_dir /usr/share/games/flightgear/Models/Astro/Textures)
  set(imagery_files)
  foreach(tile N1 N2 N3 N4 S1 S2 S3 S4)
    list(APPEND imagery_files ${imagery_dir}/world_${tile}.png)
  endforeach()
  set(imagery_args 4096 tiles ${imagery_files})
  set(imagery_credit "${imagery_package}|${imagery_dir}/world_{N,S}{1..4}.png|GPL-2+|day imagery and night lights (1 - alpha) of the globe's textures")
elseif(ORBISLE_EARTH_IMAGERY STREQUAL "small")
  set(imagery_package xplanet-images)
  set(imagery_files /usr/share/xplanet/images/earth.jpg /usr/share/xplanet/images/night.jpg)
  set(imagery_args 2048 maps ${imagery_files})
  set(imagery_credit "${imagery_package}|/usr/share/xplanet/images/earth.jpg, night.jpg|NASA Visible Earth, not copyrighted|day imagery and night lights of the globe's textures")
else()
  message(FATAL_ERROR "ORBISLE_EARTH_IMAGERY must be full or small, not ${ORBISLE_EARTH_IMAGERY}")
endif()
foreach(file ${imagery_files})
  earth_require(${file} ${imagery_package})
endforeach()

find_package(PkgConfig REQUIRED)
pkg_check_modules(GEONAMES IMPORTED_TARGET geonames)
if(NOT GEONAMES_FOUND)
  message(FATAL_ERROR "libgeonames is missing: install the Debian package libgeonames-dev "
                      "(bash scripts/run.sh installs it), or configure with -DORBISLE_EARTH_CONTENT=OFF")
endif()

# Globe scenes and textures.
# Each texture as DDS (BC1 with its mip chain) and as PNG, for devices without S3TC.
set(earth_outputs ${earth_dir}/earth.SSS ${earth_dir}/earth_low.SSS)
foreach(texture Ocean_Poles_G Continents_GL)
  list(APPEND earth_outputs ${earth_dir}/${texture}.dds ${earth_dir}/${texture}.png)
endforeach()
foreach(base Africa Eurasia North_America Australia S_Am_Euro_Islands Crimea)
  foreach(extension dds png)
    list(APPEND earth_outputs ${earth_dir}/${base}_G.${extension} ${earth_dir}/${base}_Light.${extension})
  endforeach()
endforeach()
add_custom_command(
  OUTPUT ${earth_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_earth ${earth_dir} ${imagery_args}
  DEPENDS make_earth ${imagery_files}
  COMMENT "Building the globe from ${imagery_package}"
  VERBATIM)

# Places: GeoNames cities through libgeonames (GPL-3, so only this build-time
# tool links it), then the objects database of the run.
add_executable(make_places tools/MakePlaces.cpp)
target_link_libraries(make_places PRIVATE content_tools PkgConfig::GEONAMES)
# ORBISLE_PLACES: "large" (cities of a million people and more, and the
# capitals) or "all" (every city of the list, about 24,000).
set(ORBISLE_PLACES "large" CACHE STRING "The cities of the places: large (a million people and capitals) or all")
set_property(CACHE ORBISLE_PLACES PROPERTY STRINGS large all)
if(ORBISLE_PLACES STREQUAL "all")
  set(places_args all)
elseif(ORBISLE_PLACES STREQUAL "large")
  set(places_args)
else()
  message(FATAL_ERROR "ORBISLE_PLACES is large or all, not ${ORBISLE_PLACES}")
endif()
set(places_sql ${earth_dir}/places.sql)
add_custom_command(
  OUTPUT ${places_sql}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_places ${CMAKE_CURRENT_SOURCE_DIR}/objects/capitals.txt ${places_sql} ${places_args}
  DEPENDS make_places objects/capitals.txt
  COMMENT "Writing the places from GeoNames"
  VERBATIM)

# Pick shapes: coastlines (GSHHG) and country outlines (DCW), each dumped by
# GMT's coast module as multi-segment text; the shapes' table names the rest.
find_program(GMT_TOOL gmt)
if(NOT GMT_TOOL)
  message(FATAL_ERROR "gmt is missing: install the Debian package gmt "
                      "(bash scripts/run.sh installs it), or configure with -DORBISLE_EARTH_CONTENT=OFF")
endif()
earth_require(/usr/share/gmt-gshhg/binned_GSHHS_l.nc gmt-gshhg-low)
earth_require(/usr/share/gmt-dcw gmt-dcw)
set(dumps_dir ${earth_dir}/dumps)
set(pick_table ${CMAKE_CURRENT_SOURCE_DIR}/objects/pick_shapes.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pick_table} objects/people.txt)
# Each dump runs GMT in a folder of its own (GmtDump.cmake); the target
# earth_gmt_dumps below makes them all.
function(earth_gmt_dump output comment)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dumps_dir}
    COMMAND ${CMAKE_COMMAND} -DGMT=${GMT_TOOL} -DOUTPUT=${output} "-DARGS=${ARGN}" -P ${CMAKE_CURRENT_SOURCE_DIR}/GmtDump.cmake
    DEPENDS GmtDump.cmake
    COMMENT "${comment}"
    VERBATIM)
endfunction()
# Land (level 1) and lakes (level 2) of 1,000 km² and more, low resolution.
set(shore_dump ${dumps_dir}/shore.txt)
earth_gmt_dump(${shore_dump} "Dumping the coastlines" -Rd -Dl -M -W -A1000)
set(pick_dumps ${shore_dump})
set(pick_args)
foreach(code AF AN AS EU NA OC SA)
  earth_gmt_dump(${dumps_dir}/continent_${code}.txt "Dumping the countries of ${code}" -E=${code} -M)
  list(APPEND pick_dumps ${dumps_dir}/continent_${code}.txt)
  list(APPEND pick_args --continent ${code} ${dumps_dir}/continent_${code}.txt)
endforeach()
file(STRINGS ${pick_table} pick_lines REGEX "^language\\|")
foreach(line ${pick_lines})
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 1 language)
  list(GET fields 2 codes)
  string(STRIP "${codes}" codes)
  earth_gmt_dump(${dumps_dir}/language_${language}.txt "Dumping the countries of ${language}" -E${codes} -M)
  list(APPEND pick_dumps ${dumps_dir}/language_${language}.txt)
  list(APPEND pick_args --language ${language} ${dumps_dir}/language_${language}.txt)
endforeach()
# One target makes the dumps and whatever uses them depends on it: under the
# Makefile generator a custom command is run by every target that lists its
# output without depending on the target that makes it, in parallel under -j.
add_custom_target(earth_gmt_dumps DEPENDS ${pick_dumps})

# The political, languages and vegetation maps: the countries' outlines of the
# continent dumps over the same imagery as the geographical map, cut into the
# same textures. The language families are the content's own table.
set(language_table ${CMAKE_CURRENT_SOURCE_DIR}/objects/language_families.txt)
set(country_dumps)
foreach(code AF AN AS EU NA OC SA)
  list(APPEND country_dumps ${dumps_dir}/continent_${code}.txt)
endforeach()
set(map_outputs)
foreach(letter P L N)
  foreach(base Africa Eurasia North_America Australia S_Am_Euro_Islands Crimea Ocean_Poles)
    foreach(extension dds png)
      list(APPEND map_outputs ${earth_dir}/${base}_${letter}.${extension})
    endforeach()
  endforeach()
endforeach()
list(GET imagery_args 0 imagery_width)
list(SUBLIST imagery_args 1 -1 imagery_sources)
if(ORBISLE_EARTH_IMAGERY STREQUAL "small")
  # The day map only; the night map is make_earth's.
  list(SUBLIST imagery_sources 0 2 imagery_sources)
endif()
add_custom_command(
  OUTPUT ${map_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_maps ${earth_dir} ${imagery_width} ${language_table} ${imagery_sources} ${country_dumps}
  DEPENDS make_maps ${imagery_files} ${language_table} ${country_dumps} earth_gmt_dumps
  COMMENT "Drawing the political, languages and vegetation maps"
  VERBATIM)
list(APPEND earth_outputs ${map_outputs})
string(REPLACE "|" ";" imagery_credit_fields "${imagery_credit}")
list(GET imagery_credit_fields 2 imagery_licence)
list(APPEND credit_sources
  "gmt-dcw|the Digital Chart of the World country outlines, dumped by GMT's coast module|LGPL-3+|the countries of the political maps *_P.dds/png (each country one flat colour, no two neighbours alike, the borders drawn) and of the languages maps *_L.dds/png (each country in the colour of its main language family, the families and their colours being are the content's own table in content/objects/language_families.txt)"
  "${imagery_package}|the day imagery of the globe's textures|${imagery_licence}|the sea of the political, languages and vegetation maps, and the vegetation maps *_N.dds/png: no land-cover data set is packaged in Debian, so each third of a degree of land is classified from the imagery's own colour and its latitude into ice, tundra, boreal forest, forest, rain forest, grassland, shrubland or desert (the content's own rules in content/tools/MapsBuilder.cpp)")
set(pick_sql ${earth_dir}/pick_shapes.sql)
set(pick_scenes)
foreach(name continents islands oceans lakes natural_zones languages)
  list(APPEND pick_scenes ${earth_dir}/${name}.SSS)
endforeach()
add_custom_command(
  OUTPUT ${pick_scenes} ${pick_sql}
  COMMAND make_pick_shapes ${pick_table} ${earth_dir} ${pick_sql} ${shore_dump} ${pick_args}
  DEPENDS make_pick_shapes ${pick_table} ${pick_dumps} earth_gmt_dumps
  COMMENT "Building the pick shapes"
  VERBATIM)

# The major rivers: GSHHG's double-lined rivers and its permanent and
# additional major rivers, along which the rivers' names are written.
set(river_dump ${dumps_dir}/rivers.txt)
earth_gmt_dump(${river_dump} "Dumping the rivers" -Rd -Dl -I0 -I1 -I2 -M)
set(rivers_sql ${earth_dir}/rivers.sql)
add_custom_command(
  OUTPUT ${earth_dir}/rivers.SSS ${rivers_sql}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_rivers ${river_dump} ${earth_dir} ${rivers_sql}
  DEPENDS make_rivers ${river_dump}
  COMMENT "Laying the rivers' names along their lines"
  VERBATIM)
list(APPEND earth_outputs ${earth_dir}/rivers.SSS)

# The start theme's people on the land of the day imagery near their capitals.
add_executable(make_people tools/MakePeople.cpp)
target_link_libraries(make_people PRIVATE content_tools PkgConfig::GEONAMES)
file(STRINGS objects/people.txt people_lines REGEX "^[^#]")
set(people_outputs ${earth_dir}/people.SSS)
foreach(line ${people_lines})
  string(REGEX REPLACE "[ \t].*" "" person "${line}")
  foreach(letter G P N L)
    list(APPEND people_outputs ${earth_dir}/People_${person}_${letter}P.png)
  endforeach()
endforeach()
set(people_sql ${earth_dir}/people.sql)
add_custom_command(
  OUTPUT ${people_outputs} ${people_sql}
  COMMAND make_people ${CMAKE_CURRENT_SOURCE_DIR}/objects/people.txt ${CMAKE_CURRENT_SOURCE_DIR}/objects/capitals.txt
          ${earth_dir} ${people_sql} ${day_imagery}
  DEPENDS make_people objects/people.txt objects/capitals.txt
  COMMENT "Making the people"
  VERBATIM)

# These scenes replace the empty ones of the small scene files.
foreach(name continents islands oceans lakes natural_zones languages people)
  list(REMOVE_ITEM scene_outputs ${scenes_dir}/${name}.SSS)
endforeach()
list(APPEND earth_outputs ${pick_scenes} ${people_outputs})

# The sky: the Bright Star Catalogue of xplanet, kstars' constellation
# figures, boundaries and names, and with ORBISLE_SKY_ART stellarium's
# constellation art, planet maps and Milky Way.
set(sky_dir ${earth_dir}/sky)
set(sky_stars /usr/share/xplanet/stars/BSC)
set(sky_kstars /usr/share/kstars)
earth_require(${sky_stars} xplanet)
foreach(file cnames.dat clines.dat cbounds.dat)
  earth_require(${sky_kstars}/${file} kstars-data)
endforeach()
set(sky_sources ${sky_stars} ${sky_kstars}/cnames.dat ${sky_kstars}/clines.dat ${sky_kstars}/cbounds.dat)
set(sky_outputs ${sky_dir}/stars.bin ${sky_dir}/constellations.bin ${sky_dir}/constellations.SSS
                ${sky_dir}/planets.SSS ${sky_dir}/Planet_rings.png)
foreach(body Moon Mercury Venus Mars Jupiter Saturn Uranus Neptune Pluto)
  list(APPEND sky_outputs ${sky_dir}/Planet_${body}.png)
endforeach()
set(sky_art_args)
if(ORBISLE_SKY_ART)
  set(sky_stellarium /usr/share/stellarium)
  set(sky_art_table ${sky_stellarium}/skycultures/western/constellationsart.fab)
  earth_require(${sky_art_table} stellarium-data)
  earth_require(${sky_stellarium}/stars/default/cross-id.dat stellarium-data)
  earth_require(${sky_stellarium}/textures/milkyway.png stellarium-data)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sky_art_table})
  file(STRINGS ${sky_art_table} sky_art_lines REGEX "^[A-Za-z]")
  foreach(line ${sky_art_lines})
    string(REGEX REPLACE "^[^ \t]+[ \t]+([^ \t]+).*" "\\1" picture "${line}")
    list(APPEND sky_outputs ${sky_dir}/Constellation_${picture})
    list(APPEND sky_sources ${sky_stellarium}/skycultures/western/${picture})
  endforeach()
  list(APPEND sky_sources ${sky_art_table} ${sky_stellarium}/stars/default/cross-id.dat
       ${sky_stellarium}/textures/milkyway.png)
  list(APPEND sky_outputs ${sky_dir}/space.SSS ${sky_dir}/space_low.SSS ${sky_dir}/Milkyway01.png
       ${sky_dir}/Milkyway02.png ${sky_dir}/Milkyway03.png ${sky_dir}/Milkyway_low01.png)
  set(sky_art_args ${sky_stellarium})
  # The Milky Way's sky boxes replace the generated ones.
  foreach(name space.SSS space_low.SSS Space01.png Space02.png Space03.png Space_low01.png)
    list(REMOVE_ITEM scene_outputs ${scenes_dir}/${name})
  endforeach()
endif()
set(sky_sql ${sky_dir}/sky.sql)
add_custom_command(
  OUTPUT ${sky_outputs} ${sky_sql}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sky_dir}
  COMMAND make_sky ${sky_dir} ${sky_sql} ${sky_stars} ${sky_kstars} ${sky_art_args}
  DEPENDS make_sky ${sky_sources}
  COMMENT "Building the stars, constellations and planets"
  VERBATIM)
list(REMOVE_ITEM scene_outputs ${scenes_dir}/planets.SSS)
list(APPEND earth_outputs ${sky_outputs})
list(APPEND credit_sources
  "xplanet|/usr/share/xplanet/stars/BSC (the Bright Star Catalogue, 5th revised edition)|GPL-2+|stars.bin (positions and magnitudes of 9,096 stars) and the star names of objects.db"
  "kstars-data|/usr/share/kstars/clines.dat, cbounds.dat, cnames.dat|GPL-2+|constellations.bin (figures, boundaries) and the constellation names of objects.db")
if(ORBISLE_SKY_ART)
  list(APPEND credit_sources
    "stellarium-data|/usr/share/stellarium/skycultures/western/*.png and constellationsart.fab (art by Johan Meuris), stars/default/cross-id.dat|art: Free Art License, data: GPL-2+|constellations.SSS and Constellation_*.png (the constellation art)"
    "stellarium-data|/usr/share/stellarium/textures/moon.png, mercury.png ... pluto.png, saturn_rings_radial.png (maps by NASA/JPL, Björn Jónsson, Celestia and others)|as the package's copyright file gives each map (free to use and redistribute with credit)|Planet_*.png of planets.SSS"
    "stellarium-data|/usr/share/stellarium/textures/milkyway.png (Milky Way panorama by Axel Mellinger)|free to modify and redistribute with credit to the original|Milkyway*.png of space.SSS and space_low.SSS")
endif()

set(earth_db ${earth_dir}/objects.db)
add_custom_command(
  OUTPUT ${earth_db}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${earth_db}.tmp
  COMMAND ${SQLITE3_TOOL} -bail ${earth_db}.tmp
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/schema.sql"
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/types.sql"
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/earth_places.sql"
          ".read ${places_sql}"
          ".read ${pick_sql}"
          ".read ${people_sql}"
          ".read ${sky_sql}"
          ".read ${rivers_sql}"
  COMMAND ${CMAKE_COMMAND} -E rename ${earth_db}.tmp ${earth_db}
  DEPENDS objects/schema.sql objects/types.sql objects/earth_places.sql ${places_sql} ${pick_sql} ${people_sql}
          ${sky_sql} ${rivers_sql}
  COMMENT "Building the Earth's objects.db"
  VERBATIM)
# The Earth's objects database and what goes into it: the places, the pick
# shapes, the people and the sky, with their scenes and pictures, which the
# archive takes too. earth_objects_db makes them all; the archive and the
# places' characters depend on it (archive_db_target).
add_custom_target(earth_objects_db DEPENDS ${earth_db})
set(archive_db ${earth_db})
set(archive_db_target earth_objects_db)

list(APPEND credit_sources
  "${imagery_credit}"
  "libgeonames-dev|the GeoNames city list built into libgeonames, read through libgeonames0|data CC-BY-4.0 (geonames.org), the library GPL-3, used by a build-time tool only|cities with at least 1,000,000 people and capitals, countries at their cities' weighted centre, labels in en/de/fr/ru (objects.db), and where the people of people.SSS stand and the names in their texts"
  "gmt-gshhg-low|binned_GSHHS_l.nc, dumped by GMT's coast module|LGPL-3+|the pick shapes of islands.SSS and lakes.SSS (coastlines of the larger islands and lakes)"
  "gmt-gshhg-low|binned_river_l.nc (the WDBII river lines of GSHHG: double-lined, permanent and additional major rivers), dumped by GMT's coast module|LGPL-3+|where the names of rivers.SSS lie: the points of each river's caption row are points of its river line (the rivers' names in en/de/fr/ru and their rough courses, which pick the lines, are the content's own table in content/tools/RiversScene.cpp)"
  "gmt-dcw|the Digital Chart of the World country outlines, dumped by GMT's coast module|LGPL-3+|the pick shapes of continents.SSS (countries grouped by continent) and languages.SSS (countries where each language is official)"
  "gmt|the coast module that dumps the outlines (run at build time only)|LGPL-3+|nothing of it is shipped")

# The weather marks' icons: marble-qt-data's weather pictures laid out into
# the atlas by the committed icon table, in place of the drawn stand-ins.
set(weather_pictures_dir /usr/share/marble/data/weather)
earth_require(${weather_pictures_dir}/weather-clear.png marble-qt-data)
set(weather_table ${CMAKE_CURRENT_SOURCE_DIR}/weather_icons.txt)
set(weather_atlas ${earth_dir}/Weather256.png)
add_custom_command(
  OUTPUT ${weather_atlas}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_weather_icons ${weather_pictures_dir} ${weather_table} ${weather_atlas}
  DEPENDS make_weather_icons ${weather_table}
  COMMENT "Laying out Weather256.png from marble-qt-data"
  VERBATIM)
list(REMOVE_ITEM sprite_outputs ${sprites_dir}/Weather256.png)
list(APPEND earth_outputs ${weather_atlas})
list(APPEND credit_sources
  "marble-qt-data|/usr/share/marble/data/weather/weather-*.png, as content/weather_icons.txt names them|LGPL-2.1+|Weather256.png, the icons of the weather marks")
