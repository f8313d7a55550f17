# The Linux downloads: what an install holds besides the programs (the
# menu entry, its icon, the documentation) and the .deb cpack makes of it.
# scripts/release.sh configures the .deb's build with
# CMAKE_INSTALL_PREFIX=/usr and CMAKE_INSTALL_BINDIR=games, then runs
# `cpack -G DEB`; the tarball's with QQ_STATIC=ON.

option(QQ_STATIC "Link the programs statically, position-independent (static-pie): they then run on any x86-64 Linux" OFF)
if(QQ_STATIC)
  # Unused sections dropped too: less of the C++ runtime comes in.
  foreach(program qingqiong qingqiong-sim)
    if(TARGET ${program})
      target_link_options(${program} PRIVATE -static-pie -Wl,--gc-sections)
    endif()
  endforeach()
endif()

install(FILES packaging/qingqiong.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/qingqiong.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/qingqiong-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME qingqiong.png)
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qingqiong)
set(CPACK_PACKAGE_VENDOR "the 青穹之约 developers")
set(CPACK_PACKAGE_CONTACT "青穹之约 developers <qingqiong@users.noreply.invalid>" CACHE STRING
    "The .deb's Maintainer field")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # qingqiong_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# First line the summary, the rest the long description, in both languages.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "text-mode life simulation of the last hundred days before the gaokao
青穹之约 is a single-player life simulation in Chinese, played in a terminal
of 80x30 cells: a senior student's last hundred days before 高考, the
college entrance exam. Spread 20 points over four subjects, live the days
one key press at a time, and find out whether the final exam admits you
to the university called 青穹.

青穹之约：高考前最后一百天的文字人生模拟游戏，在 80×30 的终端里游玩。
把 20 点分配到四门科目，一天一天地度过模拟考、日常与抉择，看最后的高考能否
把你送进青穹。

qingqiong-sim plays many games headless and tells how likely each ending
is for an allocation and a set of answers.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
include(CPack)
