# Run by make install before anything is put in place (LW_BUNDLE, LW_BINDIR, LW_LIBDIR, LW_DATADIR
# and LW_BUILD set by the install rule): notes the folders this install makes, those missing now,
# in LW_BUILD/install_folders.txt (added to what an earlier install noted), for make uninstall,
# which removes them again when they are empty; and the installed program's path in
# LW_BUILD/larkwave.installed, which the build's program reads to name the installed one in the
# alarms' timers.
set(lw_dirs "${LW_BINDIR}" "${LW_LIBDIR}/larkwave" "${LW_DATADIR}/applications" "${LW_DATADIR}/larkwave/bundle")
file(GLOB_RECURSE lw_found LIST_DIRECTORIES true RELATIVE "${LW_BUNDLE}" "${LW_BUNDLE}/*")
foreach(d IN LISTS lw_found)
  if(NOT IS_DIRECTORY "${LW_BUNDLE}/${d}" OR d MATCHES "^[.]resgen")
    continue()
  endif()
  # The bundle's icons go to the desktop's icon theme.
  if(d MATCHES "^icons(/|$)")
    string(REGEX REPLACE "^icons" "${LW_DATADIR}/icons" d "${d}")
    list(APPEND lw_dirs "${d}")
  else()
    list(APPEND lw_dirs "${LW_DATADIR}/larkwave/bundle/${d}")
  endif()
endforeach()

set(lw_record "${LW_BUILD}/install_folders.txt")
set(lw_made "")
if(EXISTS "${lw_record}")
  file(STRINGS "${lw_record}" lw_made)
endif()
foreach(d IN LISTS lw_dirs)
  set(path "${CMAKE_INSTALL_PREFIX}/${d}")
  while(NOT path STREQUAL "/" AND NOT path STREQUAL "" AND NOT EXISTS "$ENV{DESTDIR}${path}")
    list(APPEND lw_made "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES lw_made)
list(JOIN lw_made "\n" lw_text)
file(WRITE "${lw_record}" "${lw_text}\n")
file(WRITE "${LW_BUILD}/larkwave.installed" "${CMAKE_INSTALL_PREFIX}/${LW_BINDIR}/larkwave\n")
