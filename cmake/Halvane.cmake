# Build helpers shared by every folder of the project.

set(HALVANE_SUBSYSTEM_LIBRARIES "" CACHE INTERNAL "static libraries of all subsystems, lowest first")

# Adds each listed folder; each folder's CMakeLists.txt calls halvane_subsystem().
function(halvane_subsystem_dirs)
  foreach(dir IN LISTS ARGN)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# A subsystem library's unity batch: 32 of its sources (halvane_unity_batches' own size is
# eight). The libraries compile optimised under GCC and partly under the sanitizers, where
# a batch also shares the template code its headers instantiate.
set(HALVANE_LIBRARY_BATCH_SIZE 32)
# A test executable's batch: 32 of its tests. Much of a test object's cost is the code of
# the templates its cases instantiate (GoogleTest's assertions, the containers of its
# types), which a batch makes once for all of them: a large folder's tests cost clang under
# the sanitizers a fifth to a third less than in batches of eight. GCC's check of the
# tests batches them alike, so that a name two tests of a batch both define fails it too.
set(HALVANE_TEST_BATCH_SIZE 32)

# halvane_unity_batches(<target> [<size>]): compiles the target's sources in batches of
# eight, or of <size>: the sources of a folder share most of their headers, which a batch
# parses once.
function(halvane_unity_batches target)
  set(size 8)
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every source counts as a header, so a class of one source that holds
    # a file-local type would be reported as a risk to other sources; it is none.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# halvane_subsystem(<target> [LISTED_ONLY] [DEPENDS <targets>...] [LIBS <link items>...]
#                   [SOURCES <files>...] [LEAVE_OUT <files>...])
# One static PIC library from every .cpp of the calling folder (and its subfolders) but the
# LEAVE_OUT ones (relative to the folder), and from the SOURCES the build generates for it.
# With LISTED_ONLY, of the SOURCES alone: a folder that builds two libraries.
function(halvane_subsystem target)
  cmake_parse_arguments(ARG "LISTED_ONLY" "" "DEPENDS;LIBS;SOURCES;LEAVE_OUT" ${ARGN})
  set(sources "")
  if(NOT ARG_LISTED_ONLY)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  list(TRANSFORM ARG_LEAVE_OUT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(REMOVE_ITEM sources ${ARG_LEAVE_OUT})
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    # A folder that holds only headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} ${ARG_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  # The connector instances are large enough to stay on their own.
  halvane_unity_batches(${target} ${HALVANE_LIBRARY_BATCH_SIZE})
  foreach(source IN LISTS sources)
    if(source MATCHES "ConnectorInstances\\.cpp$")
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  set(HALVANE_SUBSYSTEM_LIBRARIES ${HALVANE_SUBSYSTEM_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# Links every object of the given static libraries into a shared library, so that no
# object of the subsystems is left out just because no export reaches it yet. The
# objects go in directly (the subsystems also reach each other as plain dependencies,
# which a whole-archive link item would clash with or duplicate); the archives then
# only bring their own dependencies along.
function(halvane_link_whole target)
  foreach(library IN LISTS ARGN)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# halvane_library_entries(<target> <version script>): a shared library that exports only the
# names its version script lists and resolves every symbol when linked. In uninstrumented
# builds (HALVANE_COMPACT_LIBRARIES) it also leaves out what nothing reaches, and packs its
# relative relocations where the system's linker and C library can: a library of a platform
# this size otherwise reads and dirties megabytes of relocation records at every start.
function(halvane_library_entries target map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  if(HALVANE_COMPACT_LIBRARIES)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  if(HALVANE_COMPACT_LIBRARIES AND HALVANE_PACKED_RELOCATIONS)
    target_link_options(${target} PRIVATE ${HALVANE_PACKED_RELOCATION_OPTIONS})
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

set(HALVANE_TEST_SHARDS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HalvaneTestShards.cmake)
set(HALVANE_CASES_PER_SHARD 40 CACHE STRING "Test cases run by one process, unless a test executable sets its own")

# One GoogleTest executable of the given sources. Its cases run in a few processes, each a
# CTest entry <exe>.<i>of<n> (or <exe> when one is enough), registered once it is built;
# a failing case is named in the entry's output. A folder whose cases are slow (they start
# programs or wait in real time) sets the executable's HALVANE_CASES_PER_SHARD lower.
function(halvane_test_executable exe)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE halvane_test_support halvane_test_main GTest::gtest GTest::gmock)
  halvane_unity_batches(${exe} ${HALVANE_TEST_BATCH_SIZE})
  target_precompile_headers(${exe} REUSE_FROM halvane_test_main)
  if(HALVANE_PCH_COMPILER_LAUNCHER)
    set_target_properties(${exe} PROPERTIES CXX_COMPILER_LAUNCHER "${HALVANE_PCH_COMPILER_LAUNCHER}")
  endif()
  # Started for every shard and every death test: linked at a fixed address, it spares the
  # loader millions of relocations at every start.
  target_link_options(${exe} PRIVATE -no-pie)
  set(cases_per_shard $<TARGET_PROPERTY:${exe},HALVANE_CASES_PER_SHARD>)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${exe}> -D NAME=${exe}
      -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
      -D CASES_PER_SHARD=$<IF:$<BOOL:${cases_per_shard}>,${cases_per_shard},${HALVANE_CASES_PER_SHARD}>
      -D OUTPUT=${tests_file} -P ${HALVANE_TEST_SHARDS_SCRIPT}
    VERBATIM)
  # Registered anew when the registration changes.
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${HALVANE_TEST_SHARDS_SCRIPT})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# halvane_fork_safe_mutex_probe(<test executable>): every ForkSafeMutex the executable takes
# calls the tests' hook (tests/Base/ForkSafeMutexTaken.h), through a wrap of
# pthread_mutex_lock at the executable's link, so that no shipped library carries the hook.
function(halvane_fork_safe_mutex_probe exe)
  target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/Base/ForkSafeMutexTaken.cpp)
  target_link_options(${exe} PRIVATE -Wl,--wrap=pthread_mutex_lock)
endfunction()

# Sets <var> to the one of the given test sources that is named <name>.cpp.
function(halvane_test_source var name)
  set(found ${ARGN})
  list(FILTER found INCLUDE REGEX "/${name}\\.cpp$")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: ${count} test sources named ${name}.cpp")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# halvane_tests([LIBS_ONLY] [LIBS <targets>...] [STANDALONE <names>...] [ALONE <names>...]): the
# *Test.cpp files of the folder and its subfolders build one executable, <Folder>_tests,
# so that a folder links once, in unity batches; it links every library, or with LIBS_ONLY
# only the LIBS and what they reach. A STANDALONE test builds an executable of its own,
# <Folder>_<Name>: one that changes what a process does for every test in it, or one that
# another build makes alone. It links only the LIBS and what they reach, so that a build
# of it compiles no more than it needs. An ALONE test compiles outside the batches: it
# still defines a file-local name that another test of the folder defines too. An ALONE entry of several
# names joined by commas (A,B,C) is a batch of its own: tests that repeat names of the
# folder's batches but not of each other, which then share the parsing of their headers.
function(halvane_tests)
  cmake_parse_arguments(ARG "LIBS_ONLY" "" "LIBS;STANDALONE;ALONE" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  set(alone_batches "")
  foreach(entry IN LISTS ARG_ALONE)
    string(REPLACE "," ";" names "${entry}")
    set(sources "")
    foreach(name IN LISTS names)
      halvane_test_source(source ${name} ${tests})
      list(APPEND sources ${source})
    endforeach()
    set_source_files_properties(${sources} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    list(LENGTH sources count)
    if(count GREATER 1)
      # The batch includes its tests as CMake's own batches do; they compile only there.
      set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
      list(TRANSFORM sources REPLACE "(.+)" "#include \"\\1\"\n" OUTPUT_VARIABLE includes)
      list(JOIN includes "" includes)
      list(GET names 0 first)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/AloneBatch_${first}.cxx)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${includes}" @ONLY)
      set_source_files_properties(${batch} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      list(APPEND alone_batches ${batch})
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${folder}")
  # The singleton registry beside the folder's executables, where a process looks for it
  # first (under the sanitizers the run path does not reach dlopen), as beside the launcher:
  # a case whose first process-wide record is made by a message (the standard streams'
  # writer) says nothing of a registry it did not find. One link a folder, made once. The
  # ThreadSanitizer build links no shared library of its own, its cases none.
  if(HALVANE_TSAN)
    add_custom_target(${prefix}_singleton_registry)
  else()
    set(registry_link ${CMAKE_CURRENT_BINARY_DIR}/vantor_singleton_registry.so)
    add_custom_command(OUTPUT ${registry_link}
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vantor_singleton_registry> ${registry_link}
      DEPENDS vantor_singleton_registry)
    add_custom_target(${prefix}_singleton_registry DEPENDS ${registry_link})
  endif()
  foreach(name IN LISTS ARG_STANDALONE)
    halvane_test_source(source ${name} ${tests})
    list(REMOVE_ITEM tests ${source})
    halvane_test_executable(${prefix}_${name} ${source})
    target_link_libraries(${prefix}_${name} PRIVATE ${ARG_LIBS})
    add_dependencies(${prefix}_${name} ${prefix}_singleton_registry)
  endforeach()
  halvane_test_executable(${prefix}_tests ${tests} ${alone_batches})
  target_link_libraries(${prefix}_tests PRIVATE ${ARG_LIBS})
  add_dependencies(${prefix}_tests ${prefix}_singleton_registry)
  if(NOT ARG_LIBS_ONLY)
    target_link_libraries(${prefix}_tests PRIVATE halvane_test_every_library)
  endif()
endfunction()

# halvane_test_paths(<NAME>=<path>...): files of the build or of the sources that the tests
# and benchmarks of this folder use. They go to test-paths.txt beside the executables, which
# read them when they run (tests/support/TestPaths.h): a path of the clone compiled in
# would make the object differ from that of a clone in another folder, which the compiler
# cache would then not serve.
function(halvane_test_paths)
  get_property(deferred DIRECTORY PROPERTY HALVANE_TEST_PATHS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY HALVANE_TEST_PATHS_DEFERRED ON)
    cmake_language(DEFER CALL halvane_write_test_paths)
  endif()
  set_property(DIRECTORY APPEND PROPERTY HALVANE_TEST_PATHS ${ARGN})
endfunction()

# Writes the folder's test-paths.txt once all its paths are known.
function(halvane_write_test_paths)
  get_property(entries DIRECTORY PROPERTY HALVANE_TEST_PATHS)
  list(JOIN entries "\n" text)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/test-paths.txt CONTENT "${text}\n")
endfunction()

# halvane_generate_from_table(<sources-var> TABLE <file> GENERATOR <script> WHAT <text>
#                             [ARGUMENTS <extra arguments>...] [DEPENDS <files>...])
# Runs a table generator of tools/ into this folder's build tree (headers under include,
# sources under src) and sets <sources-var> to the sources it writes. The generator lists
# its files at configure time, so a change to the table configures the build anew.
function(halvane_generate_from_table sources_var)
  cmake_parse_arguments(ARG "" "TABLE;GENERATOR;WHAT" "ARGUMENTS;DEPENDS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(helpers ${PROJECT_SOURCE_DIR}/tools/table_generator.py)
  set(arguments ${ARG_TABLE}
    --include-dir ${CMAKE_CURRENT_BINARY_DIR}/include --source-dir ${CMAKE_CURRENT_BINARY_DIR}/src)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_TABLE} ${ARG_GENERATOR} ${helpers})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${ARG_GENERATOR} ${arguments} --list
    OUTPUT_VARIABLE files ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_WHAT} table: ${errors}")
  endif()
  add_custom_command(OUTPUT ${files}
    COMMAND ${Python3_EXECUTABLE} ${ARG_GENERATOR} ${arguments} ${ARG_ARGUMENTS}
    DEPENDS ${ARG_TABLE} ${ARG_GENERATOR} ${helpers} ${ARG_DEPENDS}
    COMMENT "Generating the ${ARG_WHAT} code"
    VERBATIM)
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# halvane_test_compile_check(<target> <folders>...): a target that checks the sources of
# every target of the given folders (and their subfolders) with the compiler's front end
# (cmake/compile-check), linking none: for each, an object library <name>_compile_check of
# its sources, with its flags, definitions, include folders, precompiled header and
# batches, and the source properties its folder set. The tests' targets then stay out of
# the default build; only a compiler's errors and warnings are wanted from them.
function(halvane_test_compile_check check)
  add_custom_target(${check})
  set(folders ${ARGN})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      halvane_compile_check_of(${target} ${folder})
      if(TARGET ${target}_compile_check)
        add_dependencies(${check} ${target}_compile_check)
      endif()
    endforeach()
  endwhile()
endfunction()

# The object library <target>_compile_check of halvane_test_compile_check, when the target
# compiles sources.
function(halvane_compile_check_of target folder)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(compiled "")
  foreach(source IN LISTS sources)
    # Objects of other targets ($<TARGET_OBJECTS:…>) compile in their own check.
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cxx|cc|c)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    # Source properties belong to the folder that set them.
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_source_file_property(value ${path} DIRECTORY ${folder} ${property})
      if(NOT value STREQUAL "NOTFOUND")
        set_source_files_properties(${path} DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTIES ${property} "${value}")
      endif()
    endforeach()
    list(APPEND compiled ${path})
  endforeach()
  if(NOT compiled)
    return()
  endif()
  set(name ${target}_compile_check)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${compiled})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
    set_property(TARGET ${name} PROPERTY ${property} $<TARGET_PROPERTY:${target},${property}>)
  endforeach()
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/compile-check)
  foreach(property UNITY_BUILD UNITY_BUILD_BATCH_SIZE POSITION_INDEPENDENT_CODE PRECOMPILE_HEADERS)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${name} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # In the build's batches: a name two sources of one define fails the check as it would
  # fail the build.
  # As an executable's objects compile, so that a precompiled header made for them fits.
  get_target_property(pic ${name} POSITION_INDEPENDENT_CODE)
  if(type STREQUAL "EXECUTABLE" AND pic)
    set_property(TARGET ${name} PROPERTY POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(reused)
    set_property(TARGET ${name} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${reused}_compile_check)
  endif()
  # What the libraries it links generate (headers, sources) comes first; their own objects
  # and links do not.
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      if(NOT imported)
        add_dependencies(${name} ${library})
      endif()
    endif()
  endforeach()
endfunction()
