# Run by `cmake --install`: writes the desktop entry with the installed launcher's full
# path in Exec, so the entry starts this tree whatever PATH the session has, then
# installs it. Set by the caller: BRENMAR_DESKTOP_TEMPLATE, BRENMAR_DESKTOP_FILE (where
# the entry is written in the build tree), BRENMAR_BINDIR, BRENMAR_APPLICATIONS_DIR
# (each relative to the install prefix unless absolute).
foreach(dir BRENMAR_BINDIR BRENMAR_APPLICATIONS_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

set(program "${BRENMAR_BINDIR}/brenmar-ui")
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or tab, which no desktop entry can name: ${program}")
endif()
if(program MATCHES "^[A-Za-z0-9/._+-]+$")
  set(BRENMAR_EXEC "${program}")
else()
  # A path with blanks or shell characters is quoted as the Exec key's rules say, then
  # escaped as a desktop entry string ("\" doubled); "%" is a field code's mark.
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(BRENMAR_EXEC "\"${quoted}\"")
endif()

configure_file("${BRENMAR_DESKTOP_TEMPLATE}" "${BRENMAR_DESKTOP_FILE}" @ONLY)
file(INSTALL "${BRENMAR_DESKTOP_FILE}" DESTINATION "${BRENMAR_APPLICATIONS_DIR}")
