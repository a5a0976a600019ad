# What the packages hold, and how CPack makes them: a Debian package and a
# .tar.gz on Linux, a .zip on Windows (see docs/packages.md).
#
# Only the install component "programs" goes into a package: nettrain,
# nettrain_report, nettrain_predict, nettrain_import, their man pages, the
# bundled sample and the notes.
# nettrain_fixed reads a directory fixed when it is built, which a package
# cannot know, so it is installed by `cmake --install` alone.

set(NETTRAIN_MAINTAINER "nettrain maintainers <maintainers@users.noreply.c-seed-df027476.example>")

install(FILES ${PROJECT_SOURCE_DIR}/data/sample/i1.txt ${PROJECT_SOURCE_DIR}/data/sample/i2.txt
  ${PROJECT_SOURCE_DIR}/data/sample/i3.txt ${PROJECT_SOURCE_DIR}/data/sample/o1.txt
  ${PROJECT_SOURCE_DIR}/data/sample/o2.txt
  DESTINATION ${NETTRAIN_INSTALL_SAMPLE} COMPONENT programs)
if(WIN32)
  # The notes of the zip, for Notepad: plain text with the sizes of this
  # build, and the line ends of a Windows text file, whatever system builds it.
  function(nettrain_how_to_files kind prefix count out)
    if(count STREQUAL "auto")
      set(text "the ${kind} ${prefix}1.txt, ${prefix}2.txt and so on, as many as follow each other")
    elseif(count EQUAL 1)
      set(text "the ${kind} ${prefix}1.txt alone")
    elseif(count EQUAL 2)
      set(text "the ${kind} ${prefix}1.txt and ${prefix}2.txt")
    else()
      set(text "the ${kind} ${prefix}1.txt to ${prefix}${count}.txt")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()
  nettrain_how_to_files(inputs i ${NETTRAIN_INPUTS} how_to_inputs)
  nettrain_how_to_files(targets o ${NETTRAIN_OUTPUTS} how_to_targets)
  if(NETTRAIN_SAMPLES STREQUAL "auto")
    set(how_to_samples "as many rows as the files hold, the same in every file (at least 3)")
  else()
    set(how_to_samples "the first ${NETTRAIN_SAMPLES} rows of each file")
  endif()
  set(how_to_iterations ${NETTRAIN_ITERATIONS})
  set(how_to_summary "")
  if(NETTRAIN_SAMPLES STREQUAL "auto" OR NETTRAIN_INPUTS STREQUAL "auto" OR NETTRAIN_OUTPUTS STREQUAL "auto"
     OR NETTRAIN_SUMMARY)
    set(how_to_summary "\nAt the end it writes one line that tells what it found and wrote: the rows,\ninputs and outputs, how close the outputs came (RMSE), and the files.")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/HOW-TO.txt.in ${CMAKE_BINARY_DIR}/packaging/HOW-TO.lf.txt @ONLY)
  file(READ ${CMAKE_BINARY_DIR}/packaging/HOW-TO.lf.txt how_to)
  string(REPLACE "\n" "\r\n" how_to "${how_to}")
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/HOW-TO.txt "${how_to}")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/HOW-TO.txt DESTINATION ${NETTRAIN_INSTALL_NOTES} COMPONENT programs)
  # The licence as LICENSE.txt, which a double click opens.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REPLACE "\n" "\r\n" license "${license}")
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt "${license}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt DESTINATION ${NETTRAIN_INSTALL_NOTES} COMPONENT programs)
else()
  # A Debian package's notes: its copyright and its changelog, compressed.
  include(${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
  nettrain_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_BINARY_DIR}/packaging/changelog
    ${PROJECT_VERSION} "${NETTRAIN_MAINTAINER}")
  find_program(GZIP gzip)
  if(GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
    add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${NETTRAIN_INSTALL_NOTES} COMPONENT programs)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${NETTRAIN_INSTALL_NOTES} COMPONENT programs)
endif()

# A man page per packaged program, made by help2man from its --help and
# --version, where the programs run on the build host, with the sections
# that follow from this build's settings (packaging/<program>.h2m.in).
find_program(HELP2MAN help2man)
if(HELP2MAN AND GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(name_nettrain "train a small sigmoid network on the column files of a data directory")
  set(name_nettrain_report "show how well a trainer's results fit their targets")
  set(name_nettrain_predict "apply a trained network to new inputs, or export it as ONNX")
  set(name_nettrain_import "turn a table into the column files of a data directory")
  set(packaged_programs nettrain nettrain_report)
  foreach(program nettrain_predict nettrain_import)
    if(TARGET ${program})
      list(APPEND packaged_programs ${program})
    endif()
  endforeach()

  # The column files of one kind (i or o, or output for the results) at a
  # count of the build, in roff.
  function(nettrain_man_files prefix count out)
    if(count STREQUAL "auto")
      set(text "\\fB${prefix}1.txt\\fR, \\fB${prefix}2.txt\\fR, ... up to the first number without a file")
    elseif(count EQUAL 1)
      set(text "\\fB${prefix}1.txt\\fR alone")
    elseif(count EQUAL 2)
      set(text "\\fB${prefix}1.txt\\fR and \\fB${prefix}2.txt\\fR")
    else()
      set(text "\\fB${prefix}1.txt\\fR to \\fB${prefix}${count}.txt\\fR")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()
  nettrain_man_files(i ${NETTRAIN_INPUTS} man_inputs)
  nettrain_man_files(o ${NETTRAIN_OUTPUTS} man_targets)
  if(NETTRAIN_OUTPUTS STREQUAL "auto")
    set(man_results "\\fBoutput1.txt\\fR, \\fBoutput2.txt\\fR, ..., one per target file")
  else()
    nettrain_man_files(output ${NETTRAIN_OUTPUTS} man_results)
  endif()
  if(NETTRAIN_SAMPLES STREQUAL "auto")
    set(man_samples "every value of each file, which must all hold the same number of values, at least 3")
  else()
    set(man_samples "the first ${NETTRAIN_SAMPLES} values of each file; a file that holds fewer is told in a warning on standard error, and the rest of its column trains as 0")
  endif()
  set(man_summary "")
  if(NETTRAIN_SAMPLES STREQUAL "auto" OR NETTRAIN_INPUTS STREQUAL "auto" OR NETTRAIN_OUTPUTS STREQUAL "auto"
     OR NETTRAIN_SUMMARY)
    set(man_summary ".PP\nAfter the run, one line on standard error tells what was found and written: the samples, inputs and outputs, the last and the best iteration's RMSE of each output, and the files.")
  endif()
  # How this build's weights start and move, and how to build the others.
  if(NETTRAIN_START STREQUAL "random")
    set(man_rules "The weights start at random, uniform within a bound set by each layer's width, from seed ${NETTRAIN_SEED}")
  else()
    set(man_rules "The weights start at 0.2 where row and column match and at 0 elsewhere")
  endif()
  if(NETTRAIN_STEP STREQUAL "rprop")
    string(APPEND man_rules "; each iteration moves every parameter by a step size of its own (iRprop\\-), which grows while the parameter's gradient keeps its sign and halves where it turns.")
  else()
    string(APPEND man_rules "; each iteration moves every matrix by mu times its gradient over the largest gradient magnitude in it.")
  endif()
  if(NETTRAIN_START STREQUAL "random" OR NETTRAIN_STEP STREQUAL "rprop")
    string(APPEND man_rules "\n.PP\nA source build without settings trains with the diagonal start and the normalised step instead, which made the bundled sample's reference results; so does one with\n.B \\-DNETTRAIN_START=diagonal \\-DNETTRAIN_STEP=normalised \\-DNETTRAIN_ITERATIONS=100\nbeside the package's other settings.")
  else()
    string(APPEND man_rules "\n.PP\nA source build with\n.B \\-DNETTRAIN_START=random \\-DNETTRAIN_STEP=rprop\ntrains with a random start and iRprop\\-, which fit most data of your own better.")
  endif()
  set(man_onnx "")
  if(NETTRAIN_ONNX)
    set(man_onnx ".PP\nWith \\fB\\-\\-onnx FILE\\fR the network goes to FILE as an ONNX model instead, replaced whole or not at all.")
  endif()

  set(man_pages)
  foreach(program ${packaged_programs})
    set(man_see_also)
    foreach(other ${packaged_programs})
      if(NOT other STREQUAL program)
        list(APPEND man_see_also ".BR ${other} (1)")
      endif()
    endforeach()
    list(JOIN man_see_also ",\n" man_see_also)
    set(include ${CMAKE_BINARY_DIR}/man/${program}.h2m)
    set(template ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m.in)
    if(EXISTS ${template})
      configure_file(${template} ${include} @ONLY)
    else()
      file(CONFIGURE OUTPUT ${include} CONTENT "[SEE ALSO]\n@man_see_also@\n" @ONLY)
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DGZIP=${GZIP} -DPROGRAM=$<TARGET_FILE:${program}>
              "-DNAME=${name_${program}}" -DVERSION=${PROJECT_VERSION} -DINCLUDE=${include} -DPAGE=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${program} ${include} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Writing the man page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
elseif(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  message(STATUS "help2man or gzip not found: no man pages (Debian: apt-get install help2man)")
endif()

set(CPACK_PACKAGE_NAME nettrain)
set(CPACK_PACKAGE_VENDOR "nettrain maintainers")
set(CPACK_PACKAGE_CONTACT "${NETTRAIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY nettrain)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging_per_generator.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "nettrain asks for a data directory, trains a sigmoid network with one hidden\nlayer on the column files in it by full-batch gradient descent and writes the\nnetwork's outputs for every sample beside them. The packaged nettrain takes\nthe number of samples, inputs and outputs from the data directory.\nnettrain_report shows how well the results fit their targets,\nnettrain_predict applies a trained network to new rows and nettrain_import\nturns a CSV table into a data directory.")
endif()
# A package holds the build it is made from, so it is made only from a build
# with the settings of the package preset in CMakePresets.json, the one place
# that says what the packages hold: CPack refuses any other build in one line
# (cmake/packaging_per_generator.cmake). Whether the tests, the benchmarks or
# warnings as errors are built changes nothing in a package.
file(READ ${PROJECT_SOURCE_DIR}/CMakePresets.json presets)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CMakePresets.json)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(CPACK_NETTRAIN_NOT_THE_PACKAGE_BUILD "")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  if(NOT name STREQUAL "package")
    continue()
  endif()
  string(JSON settings GET "${presets}" configurePresets ${index} cacheVariables)
  string(JSON settings_count LENGTH "${settings}")
  math(EXPR settings_last "${settings_count} - 1")
  set(differences)
  foreach(setting_index RANGE ${settings_last})
    string(JSON variable MEMBER "${settings}" ${setting_index})
    string(JSON wanted GET "${settings}" ${variable})
    if(variable MATCHES "^(BUILD_TESTING|NETTRAIN_BENCHMARKS|NETTRAIN_WERROR)$")
      continue()
    endif()
    if(NOT "${${variable}}" STREQUAL wanted)
      list(APPEND differences "${variable} is '${${variable}}', not ${wanted}")
    endif()
  endforeach()
  if(differences)
    list(JOIN differences "; " differences)
    set(CPACK_NETTRAIN_NOT_THE_PACKAGE_BUILD
      "cpack: this build is not the package preset's (${differences}): make packages with cmake --preset package (or package-windows)")
  endif()
endforeach()
include(CPack)
if(BUILD_TESTING AND CPACK_NETTRAIN_NOT_THE_PACKAGE_BUILD)
  add_test(NAME Packages.CpackRefusesABuildOtherThanThePackagePresets
    COMMAND ${CMAKE_CPACK_COMMAND} -G TGZ --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  set_tests_properties(Packages.CpackRefusesABuildOtherThanThePackagePresets PROPERTIES
    PASS_REGULAR_EXPRESSION "\n   cpack: this build is not the package preset's \\([^\n]*NETTRAIN_SAMPLES is '[^\n]*\\): make packages with cmake --preset package \\(or package-windows\\)\n")
endif()
