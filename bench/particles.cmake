# GPU particles: a simulation step and the draw of 64k and 1M particles at 1280 x 720 on the
# real GL device, and the system's own CPU work per frame on the recording device.
dp_bench(bench_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/particles_bench.cpp LIBS effects demo render platform_gfx platform_os)
