# Run after a test executable is built: lists its cases and writes the CTest file that
# registers them in shards, each shard one process running every n-th case (GoogleTest's
# own sharding). A process start under the sanitizers costs about as much as a few dozen
# small cases: a shard holds CASES_PER_SHARD cases, as many as take some seconds together.
#   cmake -D EXECUTABLE=<file> -D NAME=<entry name> -D WORKING_DIRECTORY=<folder>
#         -D CASES_PER_SHARD=<n> -D OWN_PROCESS_SUITES=<suites> -D OUTPUT=<file>
#         -P HalvaneTestShards.cmake

cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=GTEST_TOTAL_SHARDS --unset=GTEST_SHARD_INDEX
    ${EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Case lines are indented under their suite's line; disabled cases do not run. The cases
# of the suites in OWN_PROCESS_SUITES each get an entry and a process of their own.
string(REPLACE ":" ";" OWN_PROCESS_SUITES "${OWN_PROCESS_SUITES}")
set(suite "")
set(shared_cases 0)
set(own_cases "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([^ ]+)")
    set(case ${suite}.${CMAKE_MATCH_1})
    if(case MATCHES "\\.DISABLED_")
    elseif(suite IN_LIST OWN_PROCESS_SUITES)
      list(APPEND own_cases ${case})
    else()
      math(EXPR shared_cases "${shared_cases} + 1")
    endif()
  endif()
endforeach()

set(text "")
macro(add_entry entry environment filter)
  string(APPEND text
    "add_test([==[${entry}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
    "  ENVIRONMENT [==[${environment}]==] TIMEOUT 900 LABELS [==[${NAME}]==])\n")
endmacro()

set(shared_filter "*")
if(OWN_PROCESS_SUITES)
  list(TRANSFORM OWN_PROCESS_SUITES APPEND ".*" OUTPUT_VARIABLE excluded)
  list(JOIN excluded ":" excluded)
  set(shared_filter "-${excluded}")
endif()
math(EXPR shards "(${shared_cases} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
if(shards GREATER 0)
  foreach(index RANGE 1 ${shards})
    math(EXPR shard "${index} - 1")
    set(entry ${NAME}.${index}of${shards})
    if(shards EQUAL 1)
      set(entry ${NAME})
    endif()
    add_entry(${entry} "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}" "${shared_filter}")
  endforeach()
endif()
foreach(case IN LISTS own_cases)
  add_entry(${NAME}.${case} "" "${case}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
