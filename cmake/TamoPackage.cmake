# Installing the game by the Debian games conventions, and a .deb of it built by CPack
# (tools/package drives it): the program in /usr/games, its generated data in
# /usr/share/games/tamo, a desktop entry, icons, AppStream metadata, a manual page and the
# copyright file.

# One reverse-domain id names the desktop entry, the icon and the metadata. "tamo.invalid" is
# under a top-level domain reserved for names that can never be registered, so the id claims no
# domain anybody owns.
set(TAMO_APP_ID "invalid.tamo.Tamo" CACHE STRING "reverse-domain id of the desktop entry")
set(TAMO_MAINTAINER "The Tamo developers <maintainers@tamo.invalid>")

set(TAMO_INSTALL_BINDIR games)
set(TAMO_INSTALL_DATADIR share/games/tamo)
# The installed program finds its data relative to itself, so an unpacked tree works too.
file(RELATIVE_PATH TAMO_DATA_FROM_BIN /${TAMO_INSTALL_BINDIR} /${TAMO_INSTALL_DATADIR})
target_compile_definitions(tamo PRIVATE TAMO_INSTALLED_DATA_FROM_BIN="${TAMO_DATA_FROM_BIN}")

set(TAMO_PACKAGE_SOURCE ${PROJECT_SOURCE_DIR}/assets/package)
set(TAMO_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/package-files)
configure_file(${TAMO_PACKAGE_SOURCE}/tamo.desktop.in ${TAMO_PACKAGE_STAGE}/${TAMO_APP_ID}.desktop
               @ONLY)
configure_file(${TAMO_PACKAGE_SOURCE}/tamo.metainfo.xml.in
               ${TAMO_PACKAGE_STAGE}/${TAMO_APP_ID}.metainfo.xml @ONLY)
configure_file(${TAMO_PACKAGE_SOURCE}/tamo.6.in ${TAMO_PACKAGE_STAGE}/tamo.6 @ONLY)
configure_file(${TAMO_PACKAGE_SOURCE}/changelog ${TAMO_PACKAGE_STAGE}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/assets/recipes/icons.recipe
               ${TAMO_PACKAGE_STAGE}/icons.recipe @ONLY)

# The icons come from the texture generator; the manual page and the changelog are compressed
# as Debian keeps them (gzip -n: no name or time stamp, so the bytes are reproducible).
tamo_generate(texgen ${TAMO_PACKAGE_STAGE}/icons.recipe ${TAMO_PACKAGE_STAGE}/icons ICON_OUTPUTS)
find_program(TAMO_GZIP gzip REQUIRED)
set(TAMO_COMPRESSED)
foreach(name tamo.6 changelog)
  add_custom_command(
    OUTPUT ${TAMO_PACKAGE_STAGE}/${name}.gz
    COMMAND ${TAMO_GZIP} -9nfk ${TAMO_PACKAGE_STAGE}/${name}
    DEPENDS ${TAMO_PACKAGE_STAGE}/${name}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND TAMO_COMPRESSED ${TAMO_PACKAGE_STAGE}/${name}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${ICON_OUTPUTS} ${TAMO_COMPRESSED})

install(TARGETS tamo RUNTIME DESTINATION ${TAMO_INSTALL_BINDIR})
install(DIRECTORY ${TAMO_DATA_DIR}/ DESTINATION ${TAMO_INSTALL_DATADIR}
        PATTERN "*.part" EXCLUDE PATTERN ".keep" EXCLUDE)
install(FILES ${TAMO_PACKAGE_STAGE}/${TAMO_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${TAMO_PACKAGE_STAGE}/${TAMO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${TAMO_PACKAGE_STAGE}/icons/hicolor DESTINATION share/icons)
install(FILES ${TAMO_PACKAGE_STAGE}/tamo.6.gz DESTINATION share/man/man6)
install(FILES ${TAMO_PACKAGE_SOURCE}/copyright ${TAMO_PACKAGE_STAGE}/changelog.gz
        DESTINATION share/doc/tamo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAMO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside what dpkg-shlibdeps finds: the GL library libepoxy opens at run time, and the faces the
# text is set in (found through fontconfig).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arena brawl on tiny planetoids with their own gravity")
# The long description, below the summary line; CPack indents each line as the control file
# wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Up to eight fighters walk, leap and shoot their way around planetoids that
each pull with their own gravity. Every fighter is six parts held on springs
whose strength is their health: hits knock off heads, arms and legs, and the
arms are the guns. Deathmatch and team matches against bots, or with friends
on the local network.")
include(CPack)
