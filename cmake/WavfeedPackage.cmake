# `cpack -G DEB` in the build tree makes wavfeed_<version>_<arch>.deb: what `cmake --install`
# puts under /usr, with its Depends found by dpkg-shlibdeps, laid out as Debian wants it by
# DebianLayout.cmake.in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavfeed)
set(CPACK_PACKAGE_CONTACT "wavfeed developers <wavfeed@wavfeed.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console player for two-channel 16-bit PCM WAV files")
set(CPACK_PACKAGE_DESCRIPTION "\
wavfeed streams a WAV file, chunk by chunk, into the two playback buffers
of a resident audio driver and keeps them fed while the driver plays them
through PulseAudio, PipeWire or ALSA. It plays canonical, extensible and
RF64 files of 16-bit stereo samples, shows the driver's buffer numbers as
it switches, and can render into a WAV capture instead.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The Debian layout runs in cpack's install only; `cmake --install` leaves the files as they are.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_CUSTOM_INSTALL_VARIABLES WAVFEED_DEBIAN_LAYOUT=ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake.in
               ${PROJECT_BINARY_DIR}/DebianLayout.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/DebianLayout.cmake)

include(CPack)
