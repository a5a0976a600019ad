# Configures a scratch build of the project with FIXED_DATA_DIRECTORY set to
# case CASE (1, 2, ...) of tests/fixed_data_directory_cases.cmake, counting
# the refused cases first: a directory that is not absolute on the target
# system, or one with a trailing separator, must stop the configure with its
# message; an absolute one must be taken and reach the program as the same
# text. The Windows cases configure for Windows with MinGW, whose compiler
# MINGW_CXX names.
#
#   cmake -DSOURCE_DIR=<project> -DSCRATCH_DIR=<dir> -DCASE=<n> [-DMINGW_CXX=<compiler>] -P fixed_data_directory_check.cmake

cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/fixed_data_directory_cases.cmake)
list(LENGTH refused refused_count)
set(cases ${refused} ${accepted})
math(EXPR index "${CASE} - 1")
list(GET cases ${index} case)

string(FIND "${case}" "|" bar)
string(SUBSTRING "${case}" 0 ${bar} target)
math(EXPR after "${bar} + 1")
string(SUBSTRING "${case}" ${after} -1 rest)
string(FIND "${rest}" "|" bar)
string(SUBSTRING "${rest}" 0 ${bar} directory)
math(EXPR after "${bar} + 1")
string(SUBSTRING "${rest}" ${after} -1 expected)
set(toolchain "")
if(target STREQUAL "windows")
  if(NOT MINGW_CXX)
    message(FATAL_ERROR "a Windows case needs MINGW_CXX")
  endif()
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/x86_64-w64-mingw32.cmake)
endif()
set(build ${SCRATCH_DIR}/${CASE})
file(REMOVE_RECURSE ${build})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${toolchain} -DBUILD_TESTING=OFF -DNETTRAIN_BENCHMARKS=OFF
          "-DFIXED_DATA_DIRECTORY=${directory}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(failure "")
if(index LESS refused_count)
  string(FIND "${err}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    set(failure "${target}: '${directory}' was not refused with \"${expected}\" (status ${status}):\n${err}")
  endif()
else()
  set(source ${build}/nettrain_fixed/nettrain_fixed_directory/fixed_data_directory.cpp)
  if(NOT status EQUAL 0 OR NOT EXISTS ${source})
    set(failure "${target}: '${directory}' was refused (status ${status}):\n${err}")
  else()
    file(READ ${source} text)
    string(FIND "${text}" "= ${expected};" at)
    if(at EQUAL -1)
      set(failure "${target}: '${directory}' did not become ${expected}:\n${text}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE ${build})
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
