# Writes the man page of one program with help2man, run as
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DNAME=... -DVERSION=...
#         -DINCLUDE=... -DPAGE=... -P man_page.cmake
# help2man reads the program's --help; the include file INCLUDE adds the
# sections that the build knows (FILES, EXIT STATUS, SEE ALSO ...). What
# --version prints after its first line goes in as it stands: the trainers'
# "Built with:" list as a table of its own, which help2man would otherwise
# break into paragraphs and options.
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version_text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --version failed: ${status}")
endif()
file(READ ${INCLUDE} include_text)

# Text as roff shows it: backslashes and minus signs escaped, and no line
# that starts with a control character.
function(roff_line line out)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  if(line MATCHES "^[.']")
    set(line "\\&${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "[^\n]*\n" lines "${version_text}")
list(POP_FRONT lines)
set(built_with "")
set(other "")
set(in_table FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "\n$" "" line "${line}")
  if(line STREQUAL "Built with:")
    set(in_table TRUE)
    continue()
  endif()
  if(in_table AND line MATCHES "^  ")
    string(REGEX REPLACE "^  " "" line "${line}")
    roff_line("${line}" line)
    string(APPEND built_with "${line}\n")
  else()
    set(in_table FALSE)
    roff_line("${line}" line)
    string(APPEND other "${line}\n")
  endif()
endforeach()
if(NOT built_with STREQUAL "")
  string(APPEND include_text "\n[BUILT WITH]\nThe settings fixed when this program was built (as \\fB\\-\\-version\\fR lists them):\n.PP\n.nf\n${built_with}.fi\n")
endif()
if(NOT other STREQUAL "")
  string(APPEND include_text "\n[VERSION]\n\\fB\\-\\-version\\fR also tells:\n.PP\n.nf\n${other}.fi\n")
endif()
# A setting that adds nothing leaves an empty line, which roff would show.
string(REGEX REPLACE "\n\n+" "\n" include_text "${include_text}")
file(WRITE ${PAGE}.h2m "${include_text}")

execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${NAME}"
                        "--version-string=${VERSION}" --include=${PAGE}.h2m --output=${PAGE} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${status}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${PAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${PAGE}: ${status}")
endif()
