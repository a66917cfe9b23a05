# Checks every C and C++ file that git tracks against the repository's .clang-format: a file that
# clang-format would change fails the check. Run as
#   cmake -DCLANG_FORMAT=<program> -P check_format.cmake
# from the repository's top directory.
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format is needed for the format check and was not found")
endif()

execute_process(
  COMMAND git ls-files -- *.c *.cc *.cpp *.h *.hpp
  OUTPUT_VARIABLE tracked
  RESULT_VARIABLE git_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT git_result EQUAL 0 OR tracked STREQUAL "")
  message(FATAL_ERROR "no tracked C or C++ files found: the format check needs a git checkout")
endif()
string(REPLACE "\n" ";" files "${tracked}")

execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  RESULT_VARIABLE format_result)
if(NOT format_result EQUAL 0)
  message(FATAL_ERROR "files differ from the repository's format: run clang-format -i on them")
endif()
list(LENGTH files count)
message(STATUS "${count} files in the repository's format")
