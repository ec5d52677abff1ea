# Build helpers shared by every folder of the project.

set(HALVANE_SUBSYSTEM_LIBRARIES "" CACHE INTERNAL "static libraries of all subsystems, lowest first")

# Adds each listed folder; each folder's CMakeLists.txt calls halvane_subsystem().
function(halvane_subsystem_dirs)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# halvane_subsystem(<target> [DEPENDS <targets>...] [LIBS <link items>...] [SOURCES <files>...])
# One static PIC library from every .cpp of the calling folder (and its subfolders), and
# from the SOURCES the build generates for it.
function(halvane_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    # A folder that holds only headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} ${ARG_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  set(HALVANE_SUBSYSTEM_LIBRARIES ${HALVANE_SUBSYSTEM_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# Links every object of the given static libraries into a shared library, so that
# nothing the subsystems hold is dropped just because no export reaches it yet. The
# objects go in directly (the subsystems also reach each other as plain dependencies,
# which a whole-archive link item would clash with or duplicate); the archives then
# only bring their own dependencies along.
function(halvane_link_whole target)
  foreach(library IN LISTS ARGN)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# halvane_tests([LIBS <targets>...]): one GoogleTest executable per *Test.cpp of the folder.
function(halvane_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${folder}")
  foreach(source IN LISTS tests)
    get_filename_component(name ${source} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${source})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} halvane_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "HALVANE_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  endforeach()
endfunction()
