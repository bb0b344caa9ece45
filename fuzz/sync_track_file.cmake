dp_fuzz(fuzz_sync_track_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_track_file_fuzz.cpp LIBS sync)
