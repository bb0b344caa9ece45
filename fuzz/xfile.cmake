# The .x reader on arbitrary bytes (text, binary and compressed seeds).
dp_fuzz(fuzz_xfile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xfile_fuzz.cpp LIBS platform_xfile)
