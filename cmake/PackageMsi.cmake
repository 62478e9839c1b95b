# The Windows Installer package, built with wixl beside Tolquen.exe: build/windows/Tolquen-<version>-x64.msi.
#
# Signing: -DTOLQUEN_SIGN_PFX=<file.pfx> signs Tolquen.exe before it is packaged and the package after;
# the certificate's password comes from TOLQUEN_SIGN_PASSWORD in the environment of the build, so it is
# never written into the build tree. -DTOLQUEN_SIGN_TIMESTAMP_URL=<url> adds an RFC 3161 time stamp.
find_program(TOLQUEN_WIXL wixl REQUIRED)
find_program(TOLQUEN_OSSLSIGNCODE osslsigncode)
set(TOLQUEN_SIGN_PFX "" CACHE FILEPATH
    "PFX certificate to sign Tolquen.exe and its MSI with (password from TOLQUEN_SIGN_PASSWORD at build time)")
set(TOLQUEN_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server for the signatures (optional)")
if(TOLQUEN_SIGN_PFX AND NOT TOLQUEN_OSSLSIGNCODE)
  message(FATAL_ERROR "TOLQUEN_SIGN_PFX is set, but osslsigncode is not installed")
endif()

# tolquen_msi(<target> <program target> <version> <output>): builds <output>, the package of that
# program at that version, as part of the default build.
function(tolquen_msi target program version output)
  set(signing)
  if(TOLQUEN_SIGN_PFX)
    list(APPEND signing --pfx ${TOLQUEN_SIGN_PFX})
    if(TOLQUEN_SIGN_TIMESTAMP_URL)
      list(APPEND signing --timestamp ${TOLQUEN_SIGN_TIMESTAMP_URL})
    endif()
  endif()
  set(source ${CMAKE_SOURCE_DIR}/packaging/windows)
  add_custom_command(OUTPUT ${output}
    COMMAND bash ${source}/build_msi.sh --exe $<TARGET_FILE:${program}> --icon ${CMAKE_SOURCE_DIR}/resources/tolquen.ico
            --version ${version} --output ${output} ${signing}
    DEPENDS ${program} ${source}/build_msi.sh ${source}/Tolquen.wxs ${CMAKE_SOURCE_DIR}/resources/tolquen.ico
    COMMENT "Packaging ${program} ${version} into ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(TOLQUEN_MSI ${CMAKE_BINARY_DIR}/Tolquen-${TOLQUEN_VERSION}-x64.msi)
tolquen_msi(msi Tolquen ${TOLQUEN_VERSION} ${TOLQUEN_MSI})
