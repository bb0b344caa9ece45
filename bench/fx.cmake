dp_bench(bench_fx SOURCES ${CMAKE_CURRENT_LIST_DIR}/fx_bench.cpp LIBS platform_fx)
