# Installs the program and its manual page, and describes the Debian package that
# `cpack -G DEB` makes from the same rules:
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB        # tracecvt_<version>_<arch>.deb
include(GNUInstallDirs)

install(TARGETS tracecvt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/tracecvt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tracecvt)
set(CPACK_PACKAGE_VENDOR "Ostrander Biosignal Works")
set(CPACK_PACKAGE_CONTACT "Ostrander Biosignal Works <tracecvt@ostrander.invalid>")
# Debian's limits: a synopsis under 80 characters, and description lines of at most 80
# columns (CPack indents each by one space).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
tracecvt converts a multichannel signal recording (.sig: a header giving the
channel count and the sampling frequency, then interleaved signed 16-bit
samples) to a WAV file or to a tab-delimited text file, written beside the
input under the same base name.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ runtime libraries the binary links to, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Packages carry the program stripped; `cmake --install` leaves it as built (add --strip).
set(CPACK_STRIP_FILES ON)
include(CPack)
