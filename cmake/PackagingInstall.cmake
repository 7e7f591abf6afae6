# Run by `cmake --install` (see Packaging.cmake): writes the files that name
# installed paths for the install prefix in effect, and installs them.
#
# In: TAVREL_INSTALL_COMPONENT (client or service), TAVREL_APP_ID,
# TAVREL_PACKAGING_DIR, TAVREL_PACKAGING_OUT, TAVREL_BINDIR, TAVREL_SBINDIR,
# TAVREL_DATADIR; CMAKE_INSTALL_PREFIX as given to the install.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix must not hold a line break")
endif()
# Configuration of /usr lives in /etc; any other prefix keeps its own.
if(prefix STREQUAL "/usr")
  set(etc "/etc")
else()
  set(etc "${prefix}/etc")
endif()
set(generated "${TAVREL_PACKAGING_OUT}/install/${TAVREL_INSTALL_COMPONENT}")

if(TAVREL_INSTALL_COMPONENT STREQUAL "client")
  set(exe "${prefix}/${TAVREL_BINDIR}/AppTavrel")
  # Exec: one word, quoted when it has to be, then escaped as a desktop entry
  # string (a backslash doubled); a percent sign is "%%".
  set(EXEC "${exe}")
  if(exe MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" EXEC "${exe}")
    set(EXEC "\"${EXEC}\"")
  endif()
  string(REPLACE "\\" "\\\\" EXEC "${EXEC}")
  string(REPLACE "%" "%%" EXEC "${EXEC}")
  string(REPLACE "\\" "\\\\" TRY_EXEC "${exe}")
  configure_file("${TAVREL_PACKAGING_DIR}/tavrel.desktop.in"
                 "${generated}/${TAVREL_APP_ID}.desktop" @ONLY)
  file(INSTALL "${generated}/${TAVREL_APP_ID}.desktop"
       DESTINATION "${prefix}/${TAVREL_DATADIR}/applications")
elseif(TAVREL_INSTALL_COMPONENT STREQUAL "service")
  # A word of a unit's command line, quoted, with its specifiers and variables
  # made literal.
  function(unit_word path out)
    string(REGEX REPLACE "([\"\\\\])" "\\\\\\1" word "${path}")
    string(REPLACE "%" "%%" word "${word}")
    string(REPLACE "$" "$$" word "${word}")
    set(${out} "\"${word}\"" PARENT_SCOPE)
  endfunction()
  unit_word("${prefix}/${TAVREL_SBINDIR}/tavrel-service" EXEC)
  unit_word("${prefix}/${TAVREL_DATADIR}/tavrel-service/page" PAGE_DIR)
  string(REPLACE "%" "%%" DEFAULTS_FILE "${etc}/default/tavrel-service")
  configure_file("${TAVREL_PACKAGING_DIR}/tavrel-service.service.in"
                 "${generated}/tavrel-service.service" @ONLY)
  file(INSTALL "${generated}/tavrel-service.service"
       DESTINATION "${prefix}/lib/systemd/system")
  file(INSTALL "${TAVREL_PACKAGING_DIR}/tavrel-service.default"
       DESTINATION "${etc}/default" RENAME tavrel-service)
endif()
