# Loading a 100,000-face text .x: our reader, and Assimp's importer beside it as
# the yardstick (Assimp is used here only for comparison, never by the player).
find_library(DP_BENCH_ASSIMP_LIBRARY assimp)
find_path(DP_BENCH_ASSIMP_INCLUDE assimp/Importer.hpp)
if(DP_BENCH_ASSIMP_LIBRARY AND DP_BENCH_ASSIMP_INCLUDE)
  dp_bench(bench_xfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xfile_bench.cpp
           LIBS platform_xfile ${DP_BENCH_ASSIMP_LIBRARY})
  target_compile_definitions(bench_xfile PRIVATE DP_HAVE_ASSIMP=1)
else()
  dp_bench(bench_xfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xfile_bench.cpp LIBS platform_xfile)
endif()
target_include_directories(bench_xfile PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/xfile)
