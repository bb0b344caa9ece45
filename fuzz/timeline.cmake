# The timeline text parser on arbitrary bytes.
dp_fuzz(fuzz_timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline_fuzz.cpp LIBS demo)
