# Run by `cmake --install`: installs gunmo-bbs.service with its ExecStart
# naming the program where this install puts it (the prefix is known only
# now: `cmake --install --prefix` may change it). Set before it runs:
# GUNMO_UNIT_SOURCE, GUNMO_UNIT_WORK, GUNMO_BINDIR, GUNMO_UNIT_DIR.
set(shipped_program "/usr/local/bin/gunmo-bbs")
file(READ "${GUNMO_UNIT_SOURCE}" unit)
string(FIND "${unit}" "ExecStart=${shipped_program} " at)
if(at EQUAL -1)
  message(FATAL_ERROR "${GUNMO_UNIT_SOURCE}: no ExecStart=${shipped_program} line to point at the program")
endif()
if(IS_ABSOLUTE "${GUNMO_BINDIR}")
  set(program "${GUNMO_BINDIR}/gunmo-bbs")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${GUNMO_BINDIR}/gunmo-bbs")
endif()
string(REPLACE "ExecStart=${shipped_program} " "ExecStart=${program} " unit "${unit}")
file(WRITE "${GUNMO_UNIT_WORK}/gunmo-bbs.service" "${unit}")
if(IS_ABSOLUTE "${GUNMO_UNIT_DIR}")
  set(destination "${GUNMO_UNIT_DIR}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${GUNMO_UNIT_DIR}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${GUNMO_UNIT_WORK}/gunmo-bbs.service")
