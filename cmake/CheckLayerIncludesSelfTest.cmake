# Runs the layer check (and the raw-constants check) on small trees, each with one planted fault,
# and fails unless the check fails on every one of them and passes on the clean tree.
#   cmake -DCHECK_SCRIPT=<CheckLayerIncludes.cmake> -DRAW_CONSTANTS_SCRIPT=<CheckRawConstants.cmake>
#         -DWORK_DIR=<scratch folder> -P CheckLayerIncludesSelfTest.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT CHECK_SCRIPT OR NOT RAW_CONSTANTS_SCRIPT OR NOT WORK_DIR)
  message(FATAL_ERROR "CHECK_SCRIPT, RAW_CONSTANTS_SCRIPT and WORK_DIR are needed")
endif()

# A Qt Core folder holding one class.
set(qt_core ${WORK_DIR}/QtCore)
file(MAKE_DIRECTORY ${qt_core})
file(WRITE ${qt_core}/QString "")

# The clean tree: every row's kind of include, sub-folders covered by their parent's row.
set(clean_tree
  "infra/Time.h|#include <QString>"
  "media/Source.h|#include \"infra/Time.h\""
  "telemetry/formats/Nmea.cpp|#include \"telemetry/Manager.h\"\n#include <vector>"
  "telemetry/Manager.h|#include \"media/Source.h\""
  "editing/repair/Plan.cpp|#include \"library/Files.h\""
  "library/Files.h|#include <sys/stat.h>"
  "media/gst/Pipeline.cpp|#include <gst/gst.h>\n#include \"media/Source.h\""
  "library/ui/Dialog.cpp|#include <QWidget>\n#include \"views/Gauge.h\""
  "views/Gauge.h|#include <QWidget>"
  "player/window/Main.cpp|#include \"editing/ui/Form.h\"\n#include <gst/gst.h>"
  "editing/ui/Form.h|#include \"library/ui/Dialog.h\""
  "app/main.cpp|#include \"player/window/Main.h\""
)

# name | file | its text
set(faults
  "telemetry_includes_library|telemetry/Load.cpp|#include \"library/Files.h\""
  "media_includes_its_pipeline|media/Writer.cpp|#include \"media/gst/Pipeline.h\""
  "engine_includes_a_dialog|editing/repair/Apply.cpp|#include \"editing/ui/Form.h\""
  "engine_includes_gstreamer|library/Play.cpp|#include <gst/gst.h>"
  "engine_includes_qt_widgets|library/Model.cpp|#include <QWidget>"
  "qt_core_outside_infra|telemetry/Text.cpp|#include <QString>"
  "pipeline_includes_views|media/gst/Sink.cpp|#include \"views/Gauge.h\""
  "dialog_includes_the_player|library/ui/sub/Panel.cpp|#include \"player/window/Main.h\""
  "folder_without_a_row|extra/Tool.cpp|#include <vector>"
)

function(write_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(entry ${ARGN})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${root}/${file} "${text}\n")
  endforeach()
endfunction()

function(run_check root result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DQT_CORE_DIR=${qt_core} -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
write_tree(${WORK_DIR}/clean ${clean_tree})
run_check(${WORK_DIR}/clean result output)
if(NOT result EQUAL 0)
  string(APPEND failures "the clean tree fails:\n${output}\n")
endif()

foreach(fault ${faults})
  string(REPLACE "|" ";" parts "${fault}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 text)
  write_tree(${WORK_DIR}/${name} ${clean_tree} "${file}|${text}")
  run_check(${WORK_DIR}/${name} result output)
  if(result EQUAL 0)
    string(APPEND failures "${name}: not caught\n")
  elseif(NOT output MATCHES "${file}")
    string(APPEND failures "${name}: failed without naming ${file}:\n${output}\n")
  endif()
endforeach()

# Raw constants: caught in a checked folder, left alone in infra/.
file(REMOVE_RECURSE ${WORK_DIR}/constants)
file(WRITE ${WORK_DIR}/constants/infra/Time.h "constexpr double SecondsPerDay = 86400.0;\n")
file(WRITE ${WORK_DIR}/constants/views/Route.cpp "double Days(double s) { return s / SecondsPerDay; }\n")
foreach(raw "x / 86400.0" "(t - 25569) * 1000" "km / 1.609344" "ms / 86400000.0")
  file(WRITE ${WORK_DIR}/constants/views/Raw.cpp "double f(double x, double t, double km, double ms) { return ${raw}; }\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/constants -P ${RAW_CONSTANTS_SCRIPT}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    string(APPEND failures "raw constant not caught: ${raw}\n")
  endif()
endforeach()
file(REMOVE ${WORK_DIR}/constants/views/Raw.cpp)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/constants -P ${RAW_CONSTANTS_SCRIPT}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  string(APPEND failures "named constants taken for raw ones:\n${output}\n")
endif()

if(failures)
  message(FATAL_ERROR "The layer checks miss what they are for:\n${failures}")
endif()
list(LENGTH faults count)
message(STATUS "The layer check caught ${count} planted faults; raw constants were caught too")
