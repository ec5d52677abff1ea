# Run after a test executable is built: lists its cases and writes the CTest file that
# registers them in shards, each shard one process running every n-th case (GoogleTest's
# own sharding). A process start under the sanitizers costs about as much as a few dozen
# small cases, so a shard holds CASES_PER_SHARD cases, and no executable has more than
# MAX_SHARDS shards (enough to keep eight cores busy at the end of a run).
#   cmake -D EXECUTABLE=<file> -D NAME=<entry name> -D WORKING_DIRECTORY=<folder>
#         -D CASES_PER_SHARD=<n> -D MAX_SHARDS=<n> -D OUTPUT=<file> -P HalvaneTestShards.cmake

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=GTEST_TOTAL_SHARDS --unset=GTEST_SHARD_INDEX
    ${EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Case lines are indented under their suite's line; disabled cases do not run.
string(REGEX MATCHALL "\n  [^ \n][^\n]*" cases "\n${listing}")
list(FILTER cases EXCLUDE REGEX "^\n  DISABLED_")
list(LENGTH cases count)

math(EXPR shards "(${count} + ${CASES_PER_SHARD} - 1) / ${CASES_PER_SHARD}")
if(shards GREATER MAX_SHARDS)
  set(shards ${MAX_SHARDS})
endif()
if(shards LESS 1)
  set(shards 1)
endif()

# Higher-cost entries start first, so the executables of slow cases do not trail at the end.
math(EXPR cost "(${count} + ${shards} - 1) / ${shards} * 100 / ${CASES_PER_SHARD}")
set(text "")
foreach(index RANGE 1 ${shards})
  math(EXPR shard "${index} - 1")
  if(shards EQUAL 1)
    set(entry ${NAME})
  else()
    set(entry ${NAME}.${index}of${shards})
  endif()
  string(APPEND text
    "add_test([==[${entry}]==] [==[${EXECUTABLE}]==])\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
    "  ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}]==]\n"
    "  COST ${cost} TIMEOUT 900 LABELS [==[${NAME}]==])\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
