# The datapack.dat scan on arbitrary archive bytes.
dp_fuzz(fuzz_data_pack SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_pack_fuzz.cpp LIBS data)
