# What `cmake --install` puts where: the program, its manual page, its bash completion and its
# documents. Test programs and the tools that make samples stay in the build tree.
include(GNUInstallDirs)

# The manual page carries this version and its release date, taken from CHANGELOG.md, so a
# version without a changelog entry cannot be built.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md WAVFEED_RELEASE_HEADING
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT WAVFEED_RELEASE_HEADING)
  message(FATAL_ERROR "CHANGELOG.md has no heading '## [${PROJECT_VERSION}] - YYYY-MM-DD'")
endif()
string(REGEX REPLACE "^.* - " "" WAVFEED_RELEASE_DATE "${WAVFEED_RELEASE_HEADING}")
set(WAVFEED_MAN_PAGE ${PROJECT_BINARY_DIR}/docs/wavfeed.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/wavfeed.1.in ${WAVFEED_MAN_PAGE} @ONLY)

install(TARGETS wavfeed_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${WAVFEED_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/wavfeed.bash RENAME wavfeed
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/error-numbers.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
