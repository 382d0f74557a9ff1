# Fails when a day's seconds, the Unix epoch's day or a mile's kilometres is written as a raw
# number outside infra/, which names them (SecondsPerDay, MsPerDay, UnixEpochDays,
# KilometresPerMile). Run with cmake -P:
#   -DSOURCE_DIR=<src folder> [-DFOLDERS=<folder,folder…>: only those below SOURCE_DIR; default
#   every folder but infra]
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckRawConstants: SOURCE_DIR is needed")
endif()
string(REPLACE "," ";" FOLDERS "${FOLDERS}")
if(NOT FOLDERS)
  file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  set(FOLDERS "")
  foreach(entry ${entries})
    if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT entry STREQUAL "infra")
      list(APPEND FOLDERS ${entry})
    endif()
  endforeach()
endif()

# 86400 and what is made of it (86400000 ms, 864000000000 in 100 ns), 25569, 1.609344.
set(raw_number "(^|[^0-9A-Za-z_.])(86400[0-9]*|25569|1\\.609344)([^0-9]|$)")
set(violations "")
set(checked 0)
foreach(folder ${FOLDERS})
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${raw_number}")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      string(APPEND violations "  ${file}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckRawConstants: no sources found in ${FOLDERS} below ${SOURCE_DIR}")
endif()
if(violations)
  message(FATAL_ERROR "Raw time or distance constants; use the names of infra/Time.h and infra/Units.h:\n"
                      "${violations}")
endif()
message(STATUS "${checked} files use the named time and distance constants")
