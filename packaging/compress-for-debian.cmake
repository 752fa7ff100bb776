# Run by CPack in the staging folder before it builds the .deb: compresses the
# manual page and the changelog as Debian policy wants (gzip -9n: no name or
# time stamp, so the same input makes the same package).
file(GLOB_RECURSE plain
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/smtpqel.1
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/smtpqel/changelog)
if(NOT plain)
  message(FATAL_ERROR "no manual page or changelog under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(file ${plain})
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
