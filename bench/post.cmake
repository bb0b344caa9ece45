# One frame of each post effect at 1280 x 720 on the real GL device (glow with four halves,
# depth of field with four loops, god rays with eight), and the sample's first-scene frame
# they are measured against.
dp_bench(bench_post SOURCES ${CMAKE_CURRENT_LIST_DIR}/post_bench.cpp LIBS effects demo render platform_gfx platform_os)
