# UTF-8 decoding and text layout on arbitrary bytes.
dp_fuzz(fuzz_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_fuzz.cpp LIBS platform_text)
