# The configure-time checks of the build settings: each value of the table is
# given to the check as the configure gives it, and must be taken, or refused
# with a message that names the variable.
#   cmake -DSOURCE_DIR=<repo> -P build_settings_check.cmake
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/NettrainSettings.cmake)

# variable|value|kind|least|expected message part, or "" for taken
set(cases
  "NETTRAIN_SAMPLES|11383|SIZE|3|"
  "NETTRAIN_SAMPLES|auto|SIZE|3|"
  "NETTRAIN_SAMPLES|3|SIZE|3|"
  "NETTRAIN_SAMPLES|2|SIZE|3|NETTRAIN_SAMPLES must be a whole number from 3 to 2147483647, or auto, not '2'"
  "NETTRAIN_SAMPLES|2147483648|SIZE|3|NETTRAIN_SAMPLES must be"
  "NETTRAIN_SAMPLES|12345678901|SIZE|3|NETTRAIN_SAMPLES must be"
  "NETTRAIN_FIXED_SAMPLES|1e4|SIZE|3|NETTRAIN_FIXED_SAMPLES must be"
  "NETTRAIN_INPUTS|0|SIZE|1|NETTRAIN_INPUTS must be a whole number from 1"
  "NETTRAIN_OUTPUTS|Auto|SIZE|1|NETTRAIN_OUTPUTS must be"
  "NETTRAIN_HIDDEN_UNITS|auto|COUNT|1|NETTRAIN_HIDDEN_UNITS must be a whole number from 1 to 2147483647, not 'auto'"
  "NETTRAIN_ITERATIONS|-5|COUNT|1|NETTRAIN_ITERATIONS must be"
  "NETTRAIN_MU|0.5|NUMBER||"
  "NETTRAIN_MU|.5|NUMBER||"
  "NETTRAIN_MU|1e-3|NUMBER||"
  "NETTRAIN_MU|0,5|NUMBER||NETTRAIN_MU must be a decimal number such as 0.5, -10 or 1e-3, not '0,5'"
  "NETTRAIN_MU|1e400|NUMBER||NETTRAIN_MU must be a decimal number of at most 300 as its power of ten"
  "NETTRAIN_ERROR_SCALE|-10|NUMBER||"
  "NETTRAIN_ERROR_SCALE|nan|NUMBER||NETTRAIN_ERROR_SCALE must be a decimal number"
  "NETTRAIN_FIXED_WEIGHT_STEP_DIVISOR|5|DIVISOR||"
  "NETTRAIN_FIXED_WEIGHT_STEP_DIVISOR|0.0|DIVISOR||NETTRAIN_FIXED_WEIGHT_STEP_DIVISOR is a divisor and must not be 0"
  "NETTRAIN_BIAS_STEP_DIVISOR|-0e5|DIVISOR||NETTRAIN_BIAS_STEP_DIVISOR is a divisor and must not be 0"
  "NETTRAIN_BIAS_STEP_DIVISOR|0.05|DIVISOR||"
  "NETTRAIN_HIDDEN_BIAS_START|1.0|NUMBER||"
  "NETTRAIN_HIDDEN_BIAS_START||NUMBER||NETTRAIN_HIDDEN_BIAS_START must be a decimal number"
  "NETTRAIN_START|random|CHOICE|diagonal random|"
  "NETTRAIN_FIXED_START|Random|CHOICE|diagonal random|NETTRAIN_FIXED_START must be diagonal or random, not 'Random'"
  "NETTRAIN_STEP|rprop|CHOICE|normalised rprop|"
  "NETTRAIN_STEP|normalized|CHOICE|normalised rprop|NETTRAIN_STEP must be normalised or rprop, not 'normalized'"
  "NETTRAIN_SEED|0|SEED||"
  "NETTRAIN_SEED|18446744073709551615|SEED||"
  "NETTRAIN_SEED|18446744073709551616|SEED||NETTRAIN_SEED must be a whole number from 0 to 18446744073709551615"
  "NETTRAIN_FIXED_SEED|99999999999999999999|SEED||NETTRAIN_FIXED_SEED must be a whole number"
  "NETTRAIN_SEED|-1|SEED||NETTRAIN_SEED must be a whole number"
  "NETTRAIN_SEED|0x10|SEED||NETTRAIN_SEED must be a whole number")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 variable)
  list(GET fields 1 value)
  list(GET fields 2 kind)
  list(GET fields 3 least)
  list(GET fields 4 expected)
  # The words of a CHOICE, a list.
  string(REPLACE " " ";" least "${least}")
  file(WRITE ${SCRATCH_DIR}/case.cmake
    "include(${SOURCE_DIR}/cmake/NettrainSettings.cmake)\nnettrain_check_setting(${variable} \"${value}\" ${kind} \"${least}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${SCRATCH_DIR}/case.cmake RESULT_VARIABLE status ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  string(REGEX REPLACE " +" " " err "${err}")
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${variable}='${value}' was refused: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${err}" "${expected}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${variable}='${value}' was not refused with \"${expected}\": ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} build settings were checked wrongly")
endif()
