dp_bench(bench_gfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfx_bench.cpp LIBS demo render platform_gfx platform_os PkgConfig::EPOXY)
