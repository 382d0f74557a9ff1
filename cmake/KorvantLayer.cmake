# korvant_layer(NAME DEPS...) makes one static library from every .cpp of the calling folder
# (sub-folders included), so adding a module needs no edit of the build files. The ui/ and gst/
# folders are left out: they hold windows parts (dialogs, the pipeline element) that stand above
# views and get targets of their own (korvant_window_part), so the engine never links a toolkit.
function(korvant_layer name)
  file(GLOB_RECURSE sources RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)(ui|gst)/")
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    # A layer whose first module is still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# korvant_window_part(NAME FOLDER [NO_VIEWS] DEPS...) makes a static library from every .cpp below
# src/FOLDER (a layer's ui/ or media/gst) when there is one, linked with DEPS and with views. A part
# that draws nothing of views (the pipeline element; the playback helper of the command line must
# not load the window stack) says NO_VIEWS. Either way the build says what the sources do: a part
# that includes views/ headers must link views, and one that links it must include them. A folder
# without sources makes no target.
function(korvant_window_part name folder)
  cmake_parse_arguments(PARSE_ARGV 2 part "NO_VIEWS" "" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(uses_views FALSE)
  foreach(file ${files})
    file(STRINGS ${file} views_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]views/")
    if(views_includes)
      set(uses_views TRUE)
      break()
    endif()
  endforeach()
  if(uses_views AND part_NO_VIEWS)
    message(FATAL_ERROR "src/${folder} includes views/ headers, but ${name} is declared NO_VIEWS")
  elseif(NOT uses_views AND NOT part_NO_VIEWS)
    message(FATAL_ERROR "src/${folder} includes no views/ header: declare ${name} NO_VIEWS")
  endif()
  add_library(${name} STATIC ${sources})
  # Dialogs are QObjects with signals and slots.
  if(NOT part_NO_VIEWS)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${part_UNPARSED_ARGUMENTS})
  if(NOT part_NO_VIEWS)
    target_link_libraries(${name} PUBLIC korvant_views)
  endif()
endfunction()

# korvant_test_folder(NAME LIBS...) makes one GoogleTest program from every .cpp of the calling
# folder and registers its tests with ctest; tests/test_main.cpp keeps their settings apart.
function(korvant_test_folder name)
  korvant_test_program(${name} ${PROJECT_SOURCE_DIR}/tests/test_main.cpp "" ${ARGN})
endfunction()

# korvant_gui_test_folder(NAME LIBS...): the same for window tests, which run with a QApplication
# on the offscreen platform (tests/gui_test_main.cpp) and may drive widgets with QTest.
function(korvant_gui_test_folder name)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  korvant_test_program(${name} ${PROJECT_SOURCE_DIR}/tests/gui_test_main.cpp "QT_QPA_PLATFORM=offscreen"
                       ${ARGN} Qt6::Widgets Qt6::Test)
  if(TARGET ${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

function(korvant_test_program name main environment)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${main})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KORVANT_BUILD=${CMAKE_BINARY_DIR};${environment}")
endfunction()
