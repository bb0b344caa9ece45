# cmake -DBUILD=dir -DPREFIX=dir -DSOURCE=dir -DVERSION=x.y.z -P test_install.cmake
# Installs the build tree into PREFIX (stripped, as the package ships it) and
# uses the installed player as a user would: --version and --help from a folder
# that holds no demo, then a few stepped frames of the installed sample,
# headless, from inside it. The stripped binary must not name the source or the
# build folder (other than as the name of a source file): a path compiled in
# would be a file the player reads from a tree a user does not have.
cmake_minimum_required(VERSION 3.20)

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
    WORKING_DIRECTORY ${dir} TIMEOUT 120)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "in ${dir}: ${ARGN}\nexited with ${code}\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
set(dir ${BUILD})
run(ignored ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --strip)

set(player ${PREFIX}/bin/demoplayer)
set(sample ${PREFIX}/share/demoplayer/sample)
foreach(f ${player} ${sample}/config.xml ${sample}/timeline.txt ${sample}/music.ogg ${sample}/x/plane.x
          ${PREFIX}/share/man/man1/demoplayer.1.gz ${PREFIX}/share/doc/demoplayer/README.md)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_regex "${SOURCE}")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_regex "${BUILD}")
# Names of source files (assert messages, sanitizer reports) are text for a
# reader, not files the player opens; any other path into either tree is.
file(STRINGS ${player} texts REGEX "(${source_regex}|${build_regex})/")
set(compiled_in "")
foreach(t IN LISTS texts)
  string(REGEX MATCHALL "(${source_regex}|${build_regex})/[^ \t\"':]*" paths "${t}")
  foreach(p IN LISTS paths)
    if(NOT p MATCHES "\\.(c|cc|cpp|h|hpp|inl)$")
      list(APPEND compiled_in "${p}")
    endif()
  endforeach()
endforeach()
if(compiled_in)
  list(REMOVE_DUPLICATES compiled_in)
  string(REPLACE ";" "\n" compiled_in "${compiled_in}")
  message(FATAL_ERROR "the installed player names files of the source or build tree:\n${compiled_in}")
endif()

# A folder with nothing of a demo in it.
set(dir ${PREFIX})
run(version ${player} --version)
if(NOT version MATCHES "^demoplayer ${VERSION}[ \n].*SDL [0-9]+\\.[0-9]+\\.[0-9]+, FFmpeg .*glslang [0-9]")
  message(FATAL_ERROR "--version printed:\n${version}")
endif()
run(help ${player} --help)
if(NOT help MATCHES "^usage: demoplayer ")
  message(FATAL_ERROR "--help printed:\n${help}")
endif()

# The installed sample, from its own folder, the configuration named by its
# full path.
set(dir ${sample})
run(ignored ${player} --headless --quiet --step 100 --frames 5 -config:${sample}/config.xml)
message(STATUS "installed into ${PREFIX}: ${version}")
