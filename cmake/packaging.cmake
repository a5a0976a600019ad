# What the packages hold, and how CPack makes them: a Debian package and a
# .tar.gz on Linux, a .zip on Windows (see docs/packages.md).
#
# Only the install component "programs" goes into a package: nettrain,
# nettrain_report, their man pages, the bundled sample and the notes.
# nettrain_fixed reads a directory fixed when it is built, which a package
# cannot know, so it is installed by `cmake --install` alone.

set(NETTRAIN_MAINTAINER "nettrain maintainers <maintainers@users.noreply.c-seed-df027476.example>")

install(FILES ${PROJECT_SOURCE_DIR}/data/sample/i1.txt ${PROJECT_SOURCE_DIR}/data/sample/i2.txt
  ${PROJECT_SOURCE_DIR}/data/sample/i3.txt ${PROJECT_SOURCE_DIR}/data/sample/o1.txt
  ${PROJECT_SOURCE_DIR}/data/sample/o2.txt
  DESTINATION ${NETTRAIN_INSTALL_SAMPLE} COMPONENT programs)
if(WIN32)
  # With the line ends of a Windows text file, whatever system builds it;
  # the licence as LICENSE.txt, which a double click opens.
  foreach(note packaging/HOW-TO.txt LICENSE)
    get_filename_component(name ${note} NAME_WE)
    file(READ ${PROJECT_SOURCE_DIR}/${note} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/${name}.txt "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${note})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${name}.txt DESTINATION ${NETTRAIN_INSTALL_NOTES} COMPONENT programs)
  endforeach()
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
# --version, where the programs run on the build host.
find_program(HELP2MAN help2man)
if(HELP2MAN AND GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(man_pages)
  set(name_nettrain "train a small sigmoid network on the column files of a data directory")
  set(name_nettrain_report "show how well a trainer's results fit their targets")
  set(name_nettrain_predict "apply a trained network to new inputs, or export it as ONNX")
  set(packaged_programs nettrain nettrain_report)
  if(TARGET nettrain_predict)
    list(APPEND packaged_programs nettrain_predict)
  endif()
  foreach(program ${packaged_programs})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${name_${program}}"
              --include=${PROJECT_SOURCE_DIR}/packaging/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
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
    "nettrain asks for a data directory, trains a sigmoid network with one hidden\nlayer on the column files in it by full-batch gradient descent and writes the\nnetwork's outputs for every sample beside them. The packaged nettrain takes\nthe number of samples, inputs and outputs from the data directory.\nnettrain_report shows how well the results fit their targets.")
endif()
include(CPack)
