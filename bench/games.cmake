# CPU time per frame of the two games: the cubicle's physics step with 200 boxes, and the
# ship arena's update with four ships (no drawing).
dp_bench(bench_games SOURCES ${CMAKE_CURRENT_LIST_DIR}/games_bench.cpp LIBS games demo layout core platform_os)
