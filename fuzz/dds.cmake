# The DDS reader (and the float map reader) on arbitrary bytes.
dp_fuzz(fuzz_dds SOURCES ${CMAKE_CURRENT_LIST_DIR}/dds_fuzz.cpp LIBS platform_image)
