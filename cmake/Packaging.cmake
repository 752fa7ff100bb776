# What `cmake --install` puts in place and what CPack makes of it: on Linux a
# .deb of the command-line sender, its manual and documents; for Windows a .zip
# with the 64-bit and the 32-bit DLL, the scripting guide, the examples and a
# short install text.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME smtpqel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the smtpqel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send one message through an SMTP server")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Both DLLs share one zip: the 64-bit build packs the 32-bit build's install
  # beside its own, each DLL in a folder named for its architecture.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(dll_folder x64)
  else()
    set(dll_folder x86)
  endif()
  if(TARGET smtpqel_dll)
    # As a target, so that CPack strips it; no program links the import library.
    install(TARGETS smtpqel_dll RUNTIME DESTINATION ${dll_folder} ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/scripting.md DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/send.vbs ${PROJECT_SOURCE_DIR}/examples/send.js
                ${PROJECT_SOURCE_DIR}/examples/send.asp DESTINATION examples)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt DESTINATION .)

  set(SMTPQEL_WINDOWS32_BUILD ${PROJECT_SOURCE_DIR}/build/windows32 CACHE PATH
      "The 32-bit Windows build whose DLL goes into the zip beside the 64-bit one")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME smtpqel-${PROJECT_VERSION}-windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};smtpqel;ALL;/" "${SMTPQEL_WINDOWS32_BUILD};smtpqel;ALL;/")
  endif()
else()
  if(TARGET smtpqel_cli)
    install(TARGETS smtpqel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${SMTPQEL_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_SOURCE_DIR}/packaging/changelog
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The same name and address as in packaging/changelog.
  set(SMTPQEL_PACKAGE_MAINTAINER "smtpqel developers <smtpqel@example.com>" CACHE STRING
      "Maintainer field of the .deb")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SMTPQEL_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION mail)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
      "smtpqel sends one message, with any number of attached files, through an\n"
      "SMTP server, for shell scripts and cron jobs: every wait has a time limit\n"
      "and every kind of failure has an exit status of its own.")
  string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  # Debian keeps manual pages and changelogs compressed; the install tree
  # keeps them plain.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/compress-for-debian.cmake)
endif()
include(CPack)
