# A frame of 60 overlay lines (debug lines with their shadows) on the GL device.
dp_bench(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp LIBS render platform_gfx platform_os config)
