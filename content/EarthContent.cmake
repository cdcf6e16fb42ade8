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
set(earth_outputs ${earth_dir}/earth.SSS ${earth_dir}/earth_low.SSS ${earth_dir}/Ocean_Poles_G.png
                  ${earth_dir}/Continents_GL.png)
foreach(base Africa Eurasia North_America Australia S_Am_Euro_Islands Crimea)
  list(APPEND earth_outputs ${earth_dir}/${base}_G.png ${earth_dir}/${base}_Light.png)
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
set(places_sql ${earth_dir}/places.sql)
add_custom_command(
  OUTPUT ${places_sql}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${earth_dir}
  COMMAND make_places ${CMAKE_CURRENT_SOURCE_DIR}/objects/capitals.txt ${places_sql}
  DEPENDS make_places objects/capitals.txt
  COMMENT "Writing the places from GeoNames"
  VERBATIM)

set(earth_db ${earth_dir}/objects.db)
add_custom_command(
  OUTPUT ${earth_db}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${earth_db}.tmp
  COMMAND ${SQLITE3_TOOL} -bail ${earth_db}.tmp
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/schema.sql"
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/types.sql"
          ".read ${CMAKE_CURRENT_SOURCE_DIR}/objects/earth_places.sql"
          ".read ${places_sql}"
  COMMAND ${CMAKE_COMMAND} -E rename ${earth_db}.tmp ${earth_db}
  DEPENDS objects/schema.sql objects/types.sql objects/earth_places.sql ${places_sql}
  COMMENT "Building the Earth's objects.db"
  VERBATIM)
add_custom_target(earth_objects_db DEPENDS ${earth_db})
set(archive_db ${earth_db})
set(archive_db_target earth_objects_db)

list(APPEND credit_sources
  "${imagery_credit}"
  "libgeonames-dev|the GeoNames city list built into libgeonames, read through libgeonames0|data CC-BY-4.0 (geonames.org), the library GPL-3, used by a build-time tool only|cities with at least 1,000,000 people and capitals, countries at their cities' weighted centre, labels in en/de/fr/ru (objects.db)")
