# meshgen: writes the sample's meshes (sample/x/*.x) as .x files.
#   meshgen <output directory>
add_executable(meshgen
  ${CMAKE_CURRENT_SOURCE_DIR}/meshgen/meshgen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/meshgen/mesh_builder.cpp)
target_link_libraries(meshgen PRIVATE platform_xfile)

