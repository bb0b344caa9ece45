# One deferred-mixer frame at 1280 x 720 (occlusion, four blur passes, eight lights) and one
# whole frame of the sample demo's timeline, on the real GL device (llvmpipe here).
dp_bench(bench_deferred SOURCES ${CMAKE_CURRENT_LIST_DIR}/deferred_bench.cpp LIBS effects demo render platform_gfx platform_os)
