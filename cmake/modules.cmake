# Helpers shared by every module, test, benchmark and fuzz directory.

# The layering is written once, in cmake/module_edges.txt: the include check
# reads every #include against it, and each module target links (PUBLIC) the
# modules its line there allows it to include, so the links cannot drift from it.
function(dp_read_module_edges)
  set(EDGES ${PROJECT_SOURCE_DIR}/cmake/module_edges.txt)
  include(${PROJECT_SOURCE_DIR}/cmake/read_module_edges.cmake)
  if(errors)
    string(REPLACE ";" "\n" text "${errors}")
    message(FATAL_ERROR "${text}")
  endif()
  foreach(m IN LISTS modules)
    set(DP_EDGES_${m} "${mod_${m}_modules}" PARENT_SCOPE)
  endforeach()
  set(DP_EDGE_MODULES "${modules}" PARENT_SCOPE)
endfunction()
dp_read_module_edges()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module_edges.txt)

# dp_module(NAME SOURCES... [EDGES module] [PRIVATE_LIBS targets...])
# A static library whose public include root is src/, so code includes
# "platform/os/debug.h", "layout/config_store.h" and so on. It links the
# modules that the line of module NAME (or of EDGES, when the target's name
# differs) in cmake/module_edges.txt names; their headers are part of its
# interface; a module names no modules of its own. PRIVATE_LIBS are the third-party libraries a platform module
# wraps: their include paths stay inside the module, so nothing above it can
# name them.
function(dp_module name)
  cmake_parse_arguments(A "" "EDGES" "SOURCES;PRIVATE_LIBS" ${ARGN})
  set(edge ${name})
  if(A_EDGES)
    set(edge ${A_EDGES})
  endif()
  if(NOT edge IN_LIST DP_EDGE_MODULES)
    message(FATAL_ERROR "module target ${name}: cmake/module_edges.txt has no line for module ${edge}")
  endif()
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "module target ${name}: unknown arguments ${A_UNPARSED_ARGUMENTS} (the modules it links come from cmake/module_edges.txt)")
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${DP_EDGES_${edge}})
  if(A_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# dp_test(NAME SOURCES... [LIBS targets...] [GL])
# One GoogleTest executable registered with CTest. Tests run with the sample
# directory's sibling tests/data as DP_TEST_DATA and, with GL, on SDL's
# offscreen video driver (a real GL 4.5 context on Mesa, no display needed).
function(dp_test name)
  cmake_parse_arguments(A "GL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    DP_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    DP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(env "SDL_AUDIODRIVER=dummy")
  if(A_GL)
    list(APPEND env "SDL_VIDEODRIVER=offscreen")
    # Mesa's dlopened driver keeps a few allocations for the life of the
    # process; LeakSanitizer cannot attribute them, so GL tests skip leak checks.
    if(DP_SANITIZE)
      list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
  # gtest_discover_tests flattens list-valued PROPERTIES (only the first variable of
  # ENVIRONMENT would survive), so the environment is set by a script that CTest reads
  # after the discovered tests.
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake CONTENT
    "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"${env}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
endfunction()

# dp_bench(NAME SOURCES... [LIBS targets...])
function(dp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # The header-only test support ("support/idle_context.h", ...) serves benchmarks too.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    DP_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    DP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# dp_fuzz(NAME SOURCES... [LIBS targets...])
# A fuzz target defines LLVMFuzzerTestOneInput. With DP_BUILD_FUZZ it links
# libFuzzer; otherwise it links a replay driver and CTest runs it over the
# seed files in fuzz/corpus/NAME, so every build keeps the targets honest.
function(dp_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(DP_BUILD_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(BUILD_TESTING OR DP_BUILD_TESTS)
      add_test(NAME fuzz_replay_${name}
        COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300
        ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
    endif()
  endif()
endfunction()

# dp_glob_module(NAME [EXCLUDE regex] [ONLY regex] [EDGES module] [PRIVATE_LIBS ...])
# A module target built from the .cpp files of the current directory, so a new
# source pair needs no edit here.
function(dp_glob_module name)
  cmake_parse_arguments(A "" "EXCLUDE;ONLY;EDGES" "PRIVATE_LIBS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "module target ${name}: unknown arguments ${A_UNPARSED_ARGUMENTS} (the modules it links come from cmake/module_edges.txt)")
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(A_ONLY)
    list(FILTER srcs INCLUDE REGEX "${A_ONLY}")
  endif()
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    # A module with headers only so far still gives a linkable target.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  dp_module(${name} SOURCES ${srcs} EDGES ${A_EDGES} PRIVATE_LIBS ${A_PRIVATE_LIBS})
endfunction()

# dp_glob_tests(PREFIX LIBS ...)
# Every *_test.cpp of the current directory goes into PREFIX_test, every
# *_gltest.cpp (needs a GL context) into PREFIX_gltest.
function(dp_glob_tests prefix)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB gl CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gltest.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(unit)
    dp_test(${prefix}_test SOURCES ${unit} ${support} LIBS ${A_LIBS})
  endif()
  if(gl)
    dp_test(${prefix}_gltest GL SOURCES ${gl} ${support} LIBS ${A_LIBS})
  endif()
endfunction()
