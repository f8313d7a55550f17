# Run by cpack on the files it is about to pack (CPACK_PRE_BUILD_SCRIPTS):
# manual pages compressed as Debian wants them (gzip -9n: no name, no time),
# the .deb's changelog, and every file and folder dated SOURCE_DATE_EPOCH,
# so that packing the same commit twice gives the same bytes.
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# A package of our own making has its changelog in the doc folder; the
# date is the commit's when release.sh sets SOURCE_DATE_EPOCH.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE copyright "${staging}/*/share/doc/${CPACK_PACKAGE_NAME}/copyright")
  get_filename_component(doc "${copyright}" DIRECTORY)
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE "${doc}/changelog"
       "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${CPACK_PACKAGE_VERSION}; README.md tells what the game is.\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endif()
# The compilers' version notes go, as Debian's own packages strip them.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB programs "${staging}/*/games/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note "${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
file(GLOB_RECURSE files "${staging}/*")
foreach(page IN LISTS files)
  if(page MATCHES "/share/man/man[^/]+/[^/]+$" AND NOT page MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${staging}/*")
  if(entries)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries} "${staging}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
