# Configures scratch builds of the project with FIXED_DATA_DIRECTORY set to
# each case below: a relative directory or one with a trailing separator
# must stop the configure with its message; a Windows absolute directory must
# be taken, whatever the host, and reach the program as the same text.
#
#   cmake -DSOURCE_DIR=<project> -DSCRATCH_DIR=<dir> -P fixed_data_directory_check.cmake

cmake_minimum_required(VERSION 3.20)

set(refused
  "data/run1|must be an absolute path"
  "C:data|must be an absolute path"
  "/tmp/run1/|must not end in a slash"
  "C:\\data\\run1\\|must not end in a slash")
# The directory, and the C++ literal that the build writes for it.
set(accepted
  "C:/data/run1|\"C:/data/run1\""
  "C:\\data\\run1|\"C:\\\\data\\\\run1\"")

set(failures "")
set(n 0)
foreach(case IN LISTS refused accepted)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} directory)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  math(EXPR n "${n} + 1")
  set(build ${SCRATCH_DIR}/${n})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DBUILD_TESTING=OFF -DNETTRAIN_BENCHMARKS=OFF
            "-DFIXED_DATA_DIRECTORY=${directory}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(case IN_LIST refused)
    string(FIND "${err}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "'${directory}' was not refused with \"${expected}\" (status ${status}):\n${err}\n")
    endif()
  else()
    set(header ${build}/nettrain_fixed/nettrain_fixed_include/fixed_data_directory.h)
    if(NOT status EQUAL 0 OR NOT EXISTS ${header})
      string(APPEND failures "'${directory}' was refused (status ${status}):\n${err}\n")
    else()
      file(READ ${header} text)
      string(FIND "${text}" "= ${expected};" at)
      if(at EQUAL -1)
        string(APPEND failures "'${directory}' did not become ${expected}:\n${text}\n")
      endif()
    endif()
  endif()
  file(REMOVE_RECURSE ${build})
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
