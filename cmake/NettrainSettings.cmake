# The build settings of the trainers: one CMake cache variable per setting,
# <PREFIX>_SAMPLES ... <PREFIX>_HIDDEN_BIAS_START, checked here at configure
# time and written into a header of the program's own. START, SEED and STEP
# pick the rules of training: how the weights start (diagonal or random, from
# SEED) and how they move (normalised or rprop).

# The default of every setting of both trainers: the one table that the
# cache variables, the trainers the tests build and the C++ constants
# (default_settings.h, written by nettrain_write_default_settings) take
# them from. The reference results are those of these values.
set(NETTRAIN_DEFAULT_PROGRAMS nettrain nettrain_fixed)
set(NETTRAIN_DEFAULT_SETTINGS
  # setting             nettrain    nettrain_fixed
  SAMPLES               11383       11383
  INPUTS                3           3
  OUTPUTS               2           2
  HIDDEN_UNITS          50          50
  ITERATIONS            100         1000
  MU                    0.5         0.5
  ERROR_SCALE           -10         -1
  WEIGHT_STEP_DIVISOR   100         5
  BIAS_STEP_DIVISOR     50          1
  HIDDEN_BIAS_START     0.0         1.0
  START                 diagonal    diagonal
  SEED                  1           1
  STEP                  normalised  normalised)

# The names of the settings, in the table's order, which is the order of
# the fields of BuildSettings (core/network/build_settings.h).
set(NETTRAIN_SETTING_NAMES)
list(LENGTH NETTRAIN_DEFAULT_PROGRAMS nettrain_default_columns)
math(EXPR nettrain_default_width "${nettrain_default_columns} + 1")
list(LENGTH NETTRAIN_DEFAULT_SETTINGS nettrain_default_length)
math(EXPR nettrain_default_last "${nettrain_default_length} - 1")
foreach(index RANGE 0 ${nettrain_default_last} ${nettrain_default_width})
  list(GET NETTRAIN_DEFAULT_SETTINGS ${index} nettrain_setting_name)
  list(APPEND NETTRAIN_SETTING_NAMES ${nettrain_setting_name})
endforeach()
unset(nettrain_setting_name)

# nettrain_default_settings(<program> <variable>): sets variable to the
# defaults of program (a column of the table), in the order of the names.
function(nettrain_default_settings program variable)
  list(FIND NETTRAIN_DEFAULT_PROGRAMS ${program} column)
  if(column LESS 0)
    message(FATAL_ERROR "no default settings for '${program}': the table has ${NETTRAIN_DEFAULT_PROGRAMS}")
  endif()
  set(values)
  foreach(index RANGE 0 ${nettrain_default_last} ${nettrain_default_width})
    math(EXPR at "${index} + 1 + ${column}")
    list(GET NETTRAIN_DEFAULT_SETTINGS ${at} value)
    list(APPEND values ${value})
  endforeach()
  set(${variable} ${values} PARENT_SCOPE)
endfunction()

# The values that the settings of kind CHOICE take.
set(NETTRAIN_CHOICES_START diagonal random)
set(NETTRAIN_CHOICES_STEP normalised rprop)

# Fails the configure with a message naming variable when value is not a
# setting of the given kind: SIZE (a whole number from least to most, or
# auto), COUNT (a whole number from least to most), NUMBER (a decimal number),
# DIVISOR (a decimal number other than 0), SEED (a whole number from 0 to
# 2^64 - 1) or CHOICE (one of the words in least, a list). most is
# 2147483647 unless given.
function(nettrain_check_setting variable value kind least)
  set(most 2147483647)
  if(ARGC GREATER 4)
    set(most ${ARGV4})
  endif()
  if(kind STREQUAL CHOICE)
    list(FIND least "${value}" at)
    if(at EQUAL -1)
      list(JOIN least " or " words)
      message(FATAL_ERROR "${variable} must be ${words}, not '${value}'")
    endif()
    return()
  endif()
  if(kind STREQUAL SEED)
    # Past 2^63 CMake's own comparison of numbers fails: the digits are
    # compared as text, at the same length.
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[0-9]+$" OR length GREATER 20 OR
       (length EQUAL 20 AND value STRGREATER "18446744073709551615"))
      message(FATAL_ERROR "${variable} must be a whole number from 0 to 18446744073709551615, not '${value}'")
    endif()
    return()
  endif()
  set(decimal "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]?[0-9]?[0-9])?$")
  if(kind STREQUAL SIZE OR kind STREQUAL COUNT)
    if(kind STREQUAL SIZE AND value STREQUAL "auto")
      return()
    endif()
    set(what "a whole number from ${least} to ${most}")
    if(kind STREQUAL SIZE)
      string(APPEND what ", or auto")
    endif()
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[0-9]+$" OR length GREATER 10)
      message(FATAL_ERROR "${variable} must be ${what}, not '${value}'")
    endif()
    if(value LESS least OR value GREATER most)
      message(FATAL_ERROR "${variable} must be ${what}, not '${value}'")
    endif()
  else()
    if(NOT value MATCHES "${decimal}")
      message(FATAL_ERROR "${variable} must be a decimal number such as 0.5, -10 or 1e-3, not '${value}'")
    endif()
    # The largest double is about 1.8e308: an exponent past 300 is refused
    # beyond a few digits of the number itself.
    if(CMAKE_MATCH_2 MATCHES "^[eE][-+]?([0-9]+)$" AND CMAKE_MATCH_1 GREATER 300)
      message(FATAL_ERROR "${variable} must be a decimal number of at most 300 as its power of ten, not '${value}'")
    endif()
    if(kind STREQUAL DIVISOR AND value MATCHES "^[-+]?[0.]*([eE].*)?$")
      message(FATAL_ERROR "${variable} is a divisor and must not be 0, not '${value}'")
    endif()
  endif()
endfunction()

# nettrain_settings_fields(<variable> <SAMPLES> ... <STEP>): sets variable
# to the values as the fields of a BuildSettings in C++.
function(nettrain_settings_fields variable)
  set(values ${ARGN})
  set(fields)
  set(index 0)
  foreach(value ${values})
    list(GET NETTRAIN_SETTING_NAMES ${index} name)
    math(EXPR index "${index} + 1")
    if(value STREQUAL "auto")
      set(value 0)
    elseif(name STREQUAL "START" OR name STREQUAL "STEP")
      set(rule_START StartRule)
      set(rule_STEP StepRule)
      string(SUBSTRING "${value}" 0 1 first)
      string(SUBSTRING "${value}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      set(value "${rule_${name}}::${first}${rest}")
    elseif(name STREQUAL "SEED")
      set(value "${value}ull")
    endif()
    list(APPEND fields "${value}")
  endforeach()
  list(JOIN fields ", " fields)
  set(${variable} "${fields}" PARENT_SCOPE)
endfunction()

# nettrain_write_default_settings(<header>): writes header, which defines
# <program>::kDefaultSettings for each program of the table.
function(nettrain_write_default_settings header)
  set(text "// Generated by CMake from cmake/NettrainSettings.cmake: the default build\n// settings of every trainer.\n#pragma once\n\n#include \"build_settings.h\"\n")
  foreach(program ${NETTRAIN_DEFAULT_PROGRAMS})
    nettrain_default_settings(${program} values)
    nettrain_settings_fields(fields ${values})
    string(APPEND text "\nnamespace ${program} {\ninline constexpr BuildSettings kDefaultSettings{${fields}};\n}  // namespace ${program}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${header}" CONTENT "${text}")
endfunction()

# nettrain_write_settings(<header> <namespace> <program> <SAMPLES> ... <STEP>):
# writes header, which defines <namespace>::kBuildSettings.
function(nettrain_write_settings header namespace program)
  nettrain_settings_fields(fields ${ARGN})
  file(CONFIGURE OUTPUT "${header}" CONTENT "// Generated by CMake: the build settings of @program@.
#pragma once

#include \"build_settings.h\"

namespace @namespace@ {
inline constexpr BuildSettings kBuildSettings{@fields@};
}  // namespace @namespace@
" @ONLY)
endfunction()

# nettrain_settings(<PREFIX> <program> <namespace>): the cache variables of
# one program with its defaults from the table, checked, printed, and
# written into ${CMAKE_BINARY_DIR}/generated/<namespace>_build_settings.h.
function(nettrain_settings PREFIX program namespace)
  nettrain_default_settings(${program} defaults)
  foreach(name ${NETTRAIN_SETTING_NAMES})
    list(POP_FRONT defaults DEFAULT_${name})
  endforeach()
  set(help_SAMPLES "samples read from every column file, at least 3, or auto: as many as the files hold")
  set(help_INPUTS "inputs, the column files i1.txt ... iK.txt, or auto: up to the first missing one")
  set(help_OUTPUTS "outputs, the column files o1.txt ... oM.txt and as many result files, or auto")
  set(help_HIDDEN_UNITS "hidden units of the network")
  set(help_ITERATIONS "training iterations")
  set(help_MU "learning rate mu")
  set(help_ERROR_SCALE "factor of (target - output) in the output error")
  set(help_WEIGHT_STEP_DIVISOR "last divisor of the w1 and w2 steps")
  set(help_BIAS_STEP_DIVISOR "last divisor of the b1 and b2 steps")
  set(help_HIDDEN_BIAS_START "starting value of every hidden bias")
  set(help_START "how the weights start: diagonal (0.2 where row and column match) or random (Glorot uniform from SEED)")
  set(help_SEED "seed of the random start")
  set(help_STEP "how the parameters move: normalised (by mu over each matrix's largest gradient) or rprop (iRprop-)")
  set(kind_SAMPLES SIZE)
  set(least_SAMPLES 3)
  set(kind_INPUTS SIZE)
  set(least_INPUTS 1)
  set(kind_OUTPUTS SIZE)
  set(least_OUTPUTS 1)
  set(kind_HIDDEN_UNITS COUNT)
  set(least_HIDDEN_UNITS 1)
  set(kind_ITERATIONS COUNT)
  set(least_ITERATIONS 1)
  set(kind_MU NUMBER)
  set(kind_ERROR_SCALE NUMBER)
  set(kind_WEIGHT_STEP_DIVISOR DIVISOR)
  set(kind_BIAS_STEP_DIVISOR DIVISOR)
  set(kind_HIDDEN_BIAS_START NUMBER)
  set(kind_START CHOICE)
  set(least_START ${NETTRAIN_CHOICES_START})
  set(kind_SEED SEED)
  set(kind_STEP CHOICE)
  set(least_STEP ${NETTRAIN_CHOICES_STEP})
  set(values)
  set(shown)
  foreach(name ${NETTRAIN_SETTING_NAMES})
    set(variable ${PREFIX}_${name})
    set(${variable} "${DEFAULT_${name}}" CACHE STRING "${program}: ${help_${name}} (default ${DEFAULT_${name}})")
    set(value "${${variable}}")
    string(STRIP "${value}" value)
    nettrain_check_setting(${variable} "${value}" ${kind_${name}} "${least_${name}}")
    list(APPEND values "${value}")
    string(APPEND shown " ${name}=${value}")
  endforeach()
  message(STATUS "${program} settings (${PREFIX}_*):${shown}")
  nettrain_write_settings(${CMAKE_BINARY_DIR}/generated/${namespace}_build_settings.h ${namespace} ${program} ${values})
endfunction()
