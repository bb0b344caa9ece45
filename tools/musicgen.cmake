# musicgen: synthesises the sample demo's soundtrack (sample/music.ogg).
#   cmake --build <build> --target sample_music   (or: musicgen OUT.ogg [seconds])
pkg_check_modules(MUSICGEN_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(musicgen
  ${CMAKE_CURRENT_SOURCE_DIR}/musicgen/musicgen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/musicgen/synth.cpp)
target_include_directories(musicgen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/musicgen)
target_link_libraries(musicgen PRIVATE PkgConfig::MUSICGEN_SNDFILE)
set_target_properties(musicgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(sample_music
  COMMAND musicgen ${PROJECT_SOURCE_DIR}/sample/music.ogg
  DEPENDS musicgen
  COMMENT "Writing sample/music.ogg")
