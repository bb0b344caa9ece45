# CPU cost of drawing hierarchy meshes into the G-buffer on the GL device (offscreen,
# llvmpipe): per container visible and culled, and a 100 x 100 instanced grid.
dp_bench(bench_gbuffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/gbuffer_bench.cpp LIBS render platform_gfx platform_os)
