# cmake -DPAGE=demoplayer.1 -P check_manual_render.cmake
# The manual page formats without a warning of groff's (unknown macros, bad
# escapes, broken font changes) and man shows it with its NAME line.
cmake_minimum_required(VERSION 3.20)
find_program(GROFF groff REQUIRED)
find_program(MAN man REQUIRED)
execute_process(COMMAND ${GROFF} -man -ww -z -Tutf8 ${PAGE}
  RESULT_VARIABLE code ERROR_VARIABLE warnings)
if(NOT code EQUAL 0 OR NOT warnings STREQUAL "")
  message(NOTICE "groff on ${PAGE} (exit ${code}):\n${warnings}")
  message(FATAL_ERROR "${PAGE} does not format cleanly")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MAN_KEEP_FORMATTING= ${MAN} -P cat -l ${PAGE}
  RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT text MATCHES "DEMOPLAYER\\(1\\)" OR NOT text MATCHES "NAME\n +demoplayer - ")
  message(NOTICE "man -l ${PAGE} (exit ${code}):\n${err}\n${text}")
  message(FATAL_ERROR "man does not show ${PAGE}")
endif()
message(STATUS "${PAGE} renders")
