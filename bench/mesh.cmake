# Loading a 100,000-face text .x as a prepared hierarchy mesh (read, clone into the
# extended declaration, normals, tangent frame, buffers) on the recording device.
dp_bench(bench_mesh SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_bench.cpp LIBS render platform_gfx platform_xfile platform_os)
target_include_directories(bench_mesh PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/xfile)
