# Fails when a source folder includes a header it stands below: every folder of src/ may include
# only the folders (and toolkits) of its row in the table below. A row covers its sub-folders too
# (player/ covers player/window/, editing/ covers editing/repair/), short of those with a row of
# their own (editing/ui/, media/gst/). Run with cmake -P:
#   -DSOURCE_DIR=<src folder> -DQT_CORE_DIR=<the QtCore include folder>

cmake_minimum_required(VERSION 3.25)

# folder        | what its files may include
#   QtCore: Qt Core headers; Qt: any Qt module; GStreamer: gst/ and glib headers.
set(layer_table
  "infra        | infra QtCore"
  "media        | infra media"
  "telemetry    | infra media telemetry"
  "library      | infra media telemetry library"
  "editing      | infra media telemetry library editing"
  "services     | infra media telemetry library editing services"
  "media/gst    | infra media media/gst GStreamer"
  "views        | infra media telemetry library editing services views Qt"
  "library/ui   | infra media telemetry library views library/ui Qt"
  "editing/ui   | infra media telemetry library editing views library/ui editing/ui Qt"
  "services/ui  | infra media telemetry library editing services views library/ui editing/ui services/ui Qt"
  "player       | infra media telemetry library editing services media/gst views library/ui editing/ui services/ui player Qt GStreamer"
  "app          | infra media telemetry library editing services media/gst views library/ui editing/ui services/ui player app Qt GStreamer"
)

if(NOT SOURCE_DIR OR NOT QT_CORE_DIR)
  message(FATAL_ERROR "CheckLayerIncludes: SOURCE_DIR and QT_CORE_DIR are needed")
endif()

set(folders "")
foreach(row ${layer_table})
  string(REGEX MATCH "^([^ |]+) *\\| *(.*)$" parsed "${row}")
  set(folder ${CMAKE_MATCH_1})
  string(REGEX REPLACE " +" ";" allowed_${folder} "${CMAKE_MATCH_2}")
  list(APPEND folders ${folder})
endforeach()

# The table row of a path below src/: the longest folder that is the path's own or a parent of it.
function(row_of path out)
  set(best "")
  foreach(folder ${folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
set(checked 0)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp
     ${SOURCE_DIR}/*.in)
foreach(file ${files})
  get_filename_component(file_folder ${file} DIRECTORY)
  row_of("${file_folder}" row)
  if(NOT row)
    string(APPEND violations "  ${file}: its folder has no row in the layer table\n")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(allowed ${allowed_${row}})
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    # What the header belongs to: a folder of the table, a toolkit, or neither (the standard
    # library and other system headers, always allowed).
    set(kind "")
    get_filename_component(header_folder "${header}" DIRECTORY)
    if(header_folder)
      row_of("${header_folder}" kind)
    endif()
    if(NOT kind)
      if(header MATCHES "^(gst|glib|glib-2.0|gobject)/" OR header MATCHES "^(glib|glib-object)\\.h$")
        set(kind GStreamer)
      elseif(header MATCHES "^QtCore(/|$)")
        set(kind QtCore)
      elseif(header MATCHES "^Qt[A-Za-z0-9]+(/|$)")
        set(kind Qt)
      elseif(header MATCHES "^Q[A-Za-z0-9_]*$")
        if(EXISTS ${QT_CORE_DIR}/${header})
          set(kind QtCore)
        else()
          set(kind Qt)
        endif()
      endif()
    endif()
    if(NOT kind)
      continue()
    endif()
    # Any Qt module allows Qt Core too.
    if(kind STREQUAL "QtCore" AND "Qt" IN_LIST allowed)
      continue()
    endif()
    if(NOT kind IN_LIST allowed)
      list(JOIN allowed " " allowed_text)
      string(APPEND violations "  ${file}: #include ${header} (${kind}; ${row}/ may include: ${allowed_text})\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayerIncludes: no sources found below ${SOURCE_DIR}")
endif()
if(violations)
  message(FATAL_ERROR "Folders include headers of folders above them:\n${violations}")
endif()
message(STATUS "${checked} files include only what their folders may")
