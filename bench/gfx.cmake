dp_bench(bench_gfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/gfx_bench.cpp LIBS app_shell demo render platform_gfx platform_os PkgConfig::EPOXY)
