# Reading a 2000-line timeline: the text alone and a whole Load.
dp_bench(bench_timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline_bench.cpp LIBS demo)
