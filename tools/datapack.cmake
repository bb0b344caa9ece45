# datapack: packs files into the datapack.dat archive the player can read.
add_executable(datapack ${CMAKE_CURRENT_SOURCE_DIR}/datapack/datapack.cpp)
set_target_properties(datapack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
