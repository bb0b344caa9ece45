dp_bench(bench_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_compile_definitions(bench_capture PRIVATE DP_PLAYER="$<TARGET_FILE:demoplayer>")
add_dependencies(bench_capture demoplayer)
