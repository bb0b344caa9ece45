# Evaluation cost of layout parameters (plain layers and curve layers).
dp_bench(bench_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout/layout_bench.cpp LIBS layout animation sync)
