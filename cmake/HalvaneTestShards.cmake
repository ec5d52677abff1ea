# Run after a test executable is built: lists its cases and writes the CTest file that
# registers them in shards, each shard one process running every n-th case (GoogleTest's
# own sharding). A process start under the sanitizers costs about as much as a few dozen
# small cases: a shard holds CASES_PER_SHARD cases, as many as take some seconds together.
#   cmake -D EXECUTABLE=<file> -D NAME=<entry name> -D WORKING_DIRECTORY=<folder>
#         -D CASES_PER_SHARD=<n> -D OUTPUT=<file>
#         -P HalvaneTestShards.cmake

cmake_minimum_required(VERSION 3.20)

# Listing allocates next to nothing: the leak check at its exit would cost more than the
# listing itself.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=GTEST_TOTAL_SHARDS --unset=GTEST_SHARD_INDEX
    ASAN_OPTIONS=detect_leaks=0 ${EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Case lines are indented under their suite's line; disabled cases do not run.
set(cases 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()

set(text "")
math(EXPR shards "(${cases} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
if(shards GREATER 0)
  foreach(index RANGE 1 ${shards})
    math(EXPR shard "${index} - 1")
    set(entry ${NAME}.${index}of${shards})
    if(shards EQUAL 1)
      set(entry ${NAME})
    endif()
    string(APPEND text
      "add_test([==[${entry}]==] [==[${EXECUTABLE}]==])\n"
      "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
      "  ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}]==] TIMEOUT 900 LABELS [==[${NAME}]==])\n")
  endforeach()
endif()
file(WRITE ${OUTPUT} "${text}")
