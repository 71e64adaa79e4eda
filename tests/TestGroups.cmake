# Run after a test executable is built: lists its cases and writes the ctest file that runs them,
# one process per test suite (a process costs more than most cases, above all under the
# sanitizers), or one per case where EACH_CASE is set (the sweeps, whose cases are long).
# -D EXE=<executable> -D OUT=<ctest file> -D EACH_CASE=ON|OFF -D TIMEOUT=<s>
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()

# The notes gtest adds (parameter values) may hold brackets, which would bind list elements.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(groups "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT EACH_CASE)
      list(APPEND groups "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ ]+)$" AND EACH_CASE)
    list(APPEND groups "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(text "")
foreach(group IN LISTS groups)
  string(REGEX REPLACE "\\.\\*$" "" name "${group}")
  string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${group}]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
endforeach()
file(WRITE "${OUT}" "${text}")
