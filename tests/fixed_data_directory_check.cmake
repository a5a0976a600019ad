# Configures scratch builds of the project with FIXED_DATA_DIRECTORY set to
# each case below: a directory that is not absolute on the target system, or
# one with a trailing separator, must stop the configure with its message; an
# absolute one must be taken and reach the program as the same text. The
# Windows cases configure for Windows with MinGW when MINGW_CXX names its
# compiler, and are left out otherwise.
#
#   cmake -DSOURCE_DIR=<project> -DSCRATCH_DIR=<dir> [-DMINGW_CXX=<compiler>] -P fixed_data_directory_check.cmake

cmake_minimum_required(VERSION 3.20)

# target|directory|what the configure says (refused) or the C++ literal (accepted)
set(refused
  "linux|data/run1|must be an absolute path"
  "linux|~/mydata|~ is not expanded here"
  "linux|C:/data/run1|must be an absolute path"
  "linux|/tmp/run1/|must not end in a slash"
  "windows|C:data|must be an absolute path"
  "windows|/data/run1|must be an absolute path"
  "windows|C:\\data\\run1\\|must not end in a slash")
set(accepted
  "linux|/tmp/run1|\"/tmp/run1\""
  "windows|C:/data/run1|\"C:/data/run1\""
  "windows|C:\\data\\run1|\"C:\\\\data\\\\run1\""
  "windows|\\\\server\\share\\run1|\"\\\\\\\\server\\\\share\\\\run1\"")

set(failures "")
set(n 0)
foreach(case IN LISTS refused accepted)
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
      continue()
    endif()
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/x86_64-w64-mingw32.cmake)
  endif()
  math(EXPR n "${n} + 1")
  set(build ${SCRATCH_DIR}/${n})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${toolchain} -DBUILD_TESTING=OFF -DNETTRAIN_BENCHMARKS=OFF
            "-DFIXED_DATA_DIRECTORY=${directory}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(case IN_LIST refused)
    string(FIND "${err}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "${target}: '${directory}' was not refused with \"${expected}\" (status ${status}):\n${err}\n")
    endif()
  else()
    set(header ${build}/nettrain_fixed/nettrain_fixed_include/fixed_data_directory.h)
    if(NOT status EQUAL 0 OR NOT EXISTS ${header})
      string(APPEND failures "${target}: '${directory}' was refused (status ${status}):\n${err}\n")
    else()
      file(READ ${header} text)
      string(FIND "${text}" "= ${expected};" at)
      if(at EQUAL -1)
        string(APPEND failures "${target}: '${directory}' did not become ${expected}:\n${text}\n")
      endif()
    endif()
  endif()
  file(REMOVE_RECURSE ${build})
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
