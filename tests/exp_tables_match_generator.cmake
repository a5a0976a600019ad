# Runs the table generator and compares its output with the committed
# core/exp/exp_tables.h byte for byte, so that the two cannot drift apart.
#   cmake -DPYTHON=python3 -DGENERATOR=tools/gen_exp_tables.py -DTABLES=core/exp/exp_tables.h -P this file
execute_process(COMMAND ${PYTHON} ${GENERATOR} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
file(READ ${TABLES} committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${TABLES} differs from what ${GENERATOR} prints; regenerate it with\n"
                      "  python3 tools/gen_exp_tables.py > core/exp/exp_tables.h")
endif()
