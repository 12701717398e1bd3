# Run after a test program is built: lists its tests and writes one CTest test a suite, named <program>:<suite>
# (two programs may hold suites of one name), each running the program with a filter for that suite.
# Arguments: EXECUTABLE, WORKING_DIR, LABEL, TIMEOUT (seconds a test), OUTPUT.
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
  TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${rc}):\n${listing}${errors}")
endif()

# Parameter texts may hold list separators and brackets; only the names matter here.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(count_${suite} 0)
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

get_filename_component(program "${EXECUTABLE}" NAME)
set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  # A suite's time-out grows with its tests, within bounds that still catch a hang.
  math(EXPR limit "${TIMEOUT} * ${count_${suite}}")
  set(cap 900)
  if(TIMEOUT GREATER cap)
    set(cap ${TIMEOUT})
  endif()
  if(limit GREATER cap)
    set(limit ${cap})
  endif()
  string(APPEND script
    "add_test([==[${program}:${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${program}:${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " TIMEOUT ${limit}")
  if(LABEL)
    string(APPEND script " LABELS [==[${LABEL}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
