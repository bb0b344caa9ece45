# ReadLayout on arbitrary bytes, then every lookup and evaluation on the tree.
dp_fuzz(fuzz_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout/layout_fuzz.cpp LIBS layout animation sync)
