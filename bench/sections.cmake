# One frame of each section of the sample demo at 1280 x 720 on the real GL device: what the
# sample's own choices (passes, taps, target sizes, particle counts) cost per section.
dp_bench(bench_sections SOURCES ${CMAKE_CURRENT_LIST_DIR}/sections_bench.cpp LIBS effects games demo render platform_gfx platform_os)
