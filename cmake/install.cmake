# Installs the program, its manual page, its copyright file and changelog, the README and
# the doc/ pages, and describes the Debian package that `cpack -G DEB` makes from the same
# rules (and the .rpm, `cpack -G RPM`, which adds the licence where RPM systems keep it):
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB        # tracecvt_<version>_<arch>.deb
include(GNUInstallDirs)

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

# The .rpm (`cpack -G RPM`, with Debian's rpm package) is made from a fully static build
# (TRACECVT_FULLY_STATIC): a program linked against a newer C library than the system's
# would not start on an older RPM-based system.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The system's packages own the manual page directories.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The program is stripped already, and the manual page and changelog compressed: rpmbuild's
# own post-install steps (the build machine's strip, which may not know the target) are off.
set(CPACK_RPM_SPEC_INSTALL_POST /bin/true)
set(CPACK_RPM_COMPRESSION_TYPE xz)
# The same bytes from every build of a commit: the build time and every file's time taken
# from SOURCE_DATE_EPOCH (set by tools/release.sh), and a fixed build host name.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none")

install(TARGETS tracecvt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The copyright file, in Debian's machine-readable format, carries LICENSE's notice and text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "\nCopyright ([^\n]+)\n\n(.+)" matched "${licence}")
if(NOT matched)
  message(FATAL_ERROR "LICENSE has no \"Copyright ...\" line followed by the licence text")
endif()
set(tracecvt_copyright "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence)
# Each line indented by one space, each empty line written as " .".
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " tracecvt_licence " ${licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${PROJECT_SOURCE_DIR}/doc/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page and the changelog (kept by hand in doc/changelog, in Debian's format, an
# entry per release) are installed compressed as Debian wants them, with `gzip -9n`: no
# name or time stamp in the header, so the same text gives the same bytes. Where gzip is
# missing they are installed as they are.
find_program(TRACECVT_GZIP gzip)
function(tracecvt_install_compressed document destination)
  set(source ${PROJECT_SOURCE_DIR}/${document})
  if(NOT TRACECVT_GZIP)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  set(copy ${PROJECT_BINARY_DIR}/${document})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${TRACECVT_GZIP} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${document}" target)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
tracecvt_install_compressed(doc/tracecvt.1 ${CMAKE_INSTALL_MANDIR}/man1)
# The Slurm job-array script of doc/batch.md, with the documentation as Debian keeps examples.
# Installed from a copy made in the build tree, as every other installed file is: the rpm
# build clamps a file's time down to the commit's, never up, so a checkout's own file would
# carry the checkout's time into the package.
configure_file(${PROJECT_SOURCE_DIR}/examples/slurm-convert.sh
               ${PROJECT_BINARY_DIR}/examples/slurm-convert.sh COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/examples/slurm-convert.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
tracecvt_install_compressed(doc/changelog ${CMAKE_INSTALL_DOCDIR})

# The README and the doc/ pages it links to, as every archive of the release carries them:
# in the documentation directory, under the names the README links them by, so that its
# links hold. (The changelog it links to is there already, as Debian keeps it.)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
# (Matched without the link's "]", which a CMake list would take for a bracket.)
string(REGEX MATCHALL "\\(doc/[^)# \t\n]+\\.md\\)" links "${readme}")
set(documents README.md)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" page "${link}")
  list(APPEND documents ${page})
endforeach()
list(REMOVE_DUPLICATES documents)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
foreach(document IN LISTS documents)
  configure_file(${PROJECT_SOURCE_DIR}/${document} ${PROJECT_BINARY_DIR}/documents/${document}
                 COPYONLY)
  get_filename_component(directory ${document} DIRECTORY)
  install(FILES ${PROJECT_BINARY_DIR}/documents/${document}
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/${directory})
endforeach()

# RPM systems look for a package's licence in /usr/share/licenses/NAME: the .rpm alone
# installs LICENSE there (cmake/cpack-options.cmake.in picks the component), marked as the
# licence; Debian's place for it is the copyright file above.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/documents/LICENSE COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/documents/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/tracecvt
        COMPONENT rpm_licence EXCLUDE_FROM_ALL)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake.in
               ${PROJECT_BINARY_DIR}/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-options.cmake)

include(CPack)
