# Install rules and the Debian package.
#
#   cmake --install build [--prefix DIR]     (default /usr/local)
#   cd build && cpack -G DEB                 (demoplayer_VERSION_ARCH.deb, prefix /usr)
#
# The installed player needs nothing from the source or build tree: the dialog's
# picture is compiled in, fonts come from fontconfig, and shaders, meshes and
# images belong to the demo in the working folder. Only the player is installed;
# tests, benchmarks and the content tools stay in the build tree.
include(GNUInstallDirs)

install(TARGETS demoplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The bundled demo, as the repository holds it. Files a run writes into its demo
# folder (the preload list, the load log) and a locally built data pack are left
# out, so every install of one commit is the same.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/demoplayer/sample
  PATTERN datafiles.txt EXCLUDE
  PATTERN loadlog.txt EXCLUDE
  PATTERN datapack.dat EXCLUDE)

# The manual page, compressed as Debian installs them (-n: no name or time stamp
# in the header, so the package is reproducible).
find_program(DP_GZIP gzip REQUIRED)
set(DP_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/docs/demoplayer.1)
set(DP_MANUAL_PAGE_GZ ${PROJECT_BINARY_DIR}/demoplayer.1.gz)
add_custom_command(OUTPUT ${DP_MANUAL_PAGE_GZ}
  COMMAND ${DP_GZIP} -9 -n -c ${DP_MANUAL_PAGE} > ${DP_MANUAL_PAGE_GZ}
  DEPENDS ${DP_MANUAL_PAGE})
add_custom_target(manual_page ALL DEPENDS ${DP_MANUAL_PAGE_GZ})
# Building the player alone (make install, make deb) builds its page as well.
add_dependencies(demoplayer manual_page)
install(FILES ${DP_MANUAL_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make install` and `make deb` build the player alone, not the tests and
# benchmarks that `all` holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(DP_PACKAGE_MAINTAINER "Demoplayer developers <demoplayer@localhost>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME demoplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo player with live reload and sync-editor control")
set(CPACK_PACKAGE_DESCRIPTION "Demoplayer plays a scripted timeline of rendered effects (deferred
lighting, ambient occlusion, glow, depth of field, god rays, particles, tone
mapping) in step with a music track, from data files in the working folder.
Authors reload effect files and shaders while it runs, steer time from a sync
editor over TCP, and capture the demo to video. A sample demo is installed in
/usr/share/demoplayer/sample.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the binary links are computed by dpkg-shlibdeps. What it loads
# at run time by name is not seen there and is listed here: libepoxy opens
# libGL/libEGL, those open Mesa's drivers (llvmpipe for headless runs), and the
# debug text asks fontconfig for Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, libgl1-mesa-dri, libegl-mesa0, fonts-liberation2")
include(CPack)
