dp_fuzz(fuzz_sync_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_commands_fuzz.cpp LIBS sync)
