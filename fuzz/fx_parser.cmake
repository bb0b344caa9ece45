dp_fuzz(fuzz_fx_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/fx_parser_fuzz.cpp LIBS platform_fx)
