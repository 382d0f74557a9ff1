# Writes a C++ file holding every translation table of TABLE_DIR as bytes, so the tables need
# no files or Qt resources at run time.
#   cmake -DTABLE_DIR=<folder> -DOUTPUT=<file.cpp> -P EmbedTranslationTables.cmake
if(NOT TABLE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "TABLE_DIR and OUTPUT are required")
endif()

file(GLOB tables ${TABLE_DIR}/*.txt)
# Sorted by name, like the resource list of the program file.
list(SORT tables)

set(arrays "")
set(entries "")
set(index 0)
foreach(table ${tables})
  get_filename_component(name ${table} NAME)
  file(READ ${table} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the byte list into lines of 32 bytes to keep the file readable for tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char table${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(table${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  set(table_list "std::span<const TLangResource> BuiltInLangResources() { return {}; }")
else()
  set(table_list "namespace {
${arrays}
const TLangResource resources[] = {
${entries}};
} // namespace

std::span<const TLangResource> BuiltInLangResources() { return resources; }")
endif()

set(content "// Generated from resources/translations by EmbedTranslationTables.cmake; do not edit.
#include \"infra/Translate.h\"

namespace korvant {

${table_list}

} // namespace korvant
")

# Rewrite only on change so that an unchanged table set does not rebuild the library.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
