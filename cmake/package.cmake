# A Debian package of the installed tree: `cpack -G DEB` in a build folder
# (tools/deb-test.sh builds one and checks it). Its dependencies are found
# from the binaries by dpkg-shlibdeps.
set(ZL_PACKAGE_NAME zorlam-media)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog @ONLY)
zl_gzip(${PROJECT_BINARY_DIR}/deb/changelog ${PROJECT_BINARY_DIR}/deb/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.gz DESTINATION ${ZL_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zorlam media toolkit")
set(CPACK_PACKAGE_CONTACT "zorlam media toolkit developers <zorlam-media@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era media toolkit: group files, sound banks, 256-colour graphics")
set(CPACK_PACKAGE_DESCRIPTION "Converters that pack 256-colour PCX pictures into group files and 8-bit
VOC sounds into sound banks, grptool and sndtool to look inside them and pack
them from PNG and sound files, the mediaplay player, and the C-compatible
library underneath: a 320x200x256 frame buffer with drawing, fades and
transitions, English and Hangul text, and a Sound Blaster driver on a
stand-in PC.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The reference's pages load Debian's jQuery; the programs' tab completion
# needs bash-completion.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-jquery")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
