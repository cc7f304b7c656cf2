# Installing like a desktop program: `cmake --install` lays out
#   bin/quillmoor
#   LIBDIR/quillmoor/quillmoor-window.so the window, loaded when one opens
#   share/quillmoor/                     what sits beside the program in the build tree
#   share/applications/APP_ID.desktop    the launcher
#   share/icons/hicolor/NxN/apps/APP_ID.png
#   share/metainfo/APP_ID.metainfo.xml   AppStream, releases from CHANGELOG.md
#   share/man/man1/quillmoor.1.gz
# and CPack turns the same layout into quillmoor_VERSION_amd64.deb.
include(GNUInstallDirs)

set(QUILLMOOR_APP_ID org.quillmoor.Notebook)
set(QUILLMOOR_INSTALL_APP_DIR ${CMAKE_INSTALL_DATADIR}/quillmoor)
set(QUILLMOOR_SCREENSHOT_BASE_URL "https://quillmoor.org/screenshots"
    CACHE STRING "Where the screenshots named by the AppStream metadata are published")

# The program looks for its folder beside its own, then below it as installed
# (wherever the tree was unpacked), then in the install prefix fixed here.
file(RELATIVE_PATH app_dir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/quillmoor)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             QUILLMOOR_APP_DIR_FROM_BINDIR="${app_dir_from_bindir}"
             QUILLMOOR_INSTALLED_APP_DIR="${CMAKE_INSTALL_FULL_DATADIR}/quillmoor")

# The window's module, likewise: beside the program, then below it as installed,
# then in the install prefix.
set(QUILLMOOR_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quillmoor)
file(RELATIVE_PATH module_dir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/quillmoor)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/window_module.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS QUILLMOOR_WINDOW_MODULE_FROM_BINDIR="${module_dir_from_bindir}"
             QUILLMOOR_WINDOW_MODULE_DIR="${CMAKE_INSTALL_FULL_LIBDIR}/quillmoor")

# Debian's own python3 (the one python3-pil belongs to), not one earlier on PATH.
find_program(QUILLMOOR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
execute_process(COMMAND ${QUILLMOOR_SYSTEM_PYTHON} -c "import PIL" RESULT_VARIABLE no_pil
                OUTPUT_QUIET ERROR_QUIET)
if(no_pil)
  message(FATAL_ERROR "${QUILLMOOR_SYSTEM_PYTHON} lacks PIL, which scales the icons: "
                      "install python3-pil (scripts/install-deps.sh does)")
endif()

set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(icon_sizes 48 128 256)
set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${QUILLMOOR_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${QUILLMOOR_SYSTEM_PYTHON} ${packaging_dir}/scale_icon.py
          ${CMAKE_SOURCE_DIR}/resources/app_icon.png ${CMAKE_BINARY_DIR}/icons ${icon_sizes}
  DEPENDS ${packaging_dir}/scale_icon.py ${CMAKE_SOURCE_DIR}/resources/app_icon.png
  COMMENT "Scaling the app icon" VERBATIM)

set(metainfo ${CMAKE_BINARY_DIR}/${QUILLMOOR_APP_ID}.metainfo.xml)
add_custom_command(
  OUTPUT ${metainfo}
  COMMAND ${QUILLMOOR_SYSTEM_PYTHON} ${packaging_dir}/make_metainfo.py
          ${packaging_dir}/${QUILLMOOR_APP_ID}.metainfo.xml.in
          ${CMAKE_SOURCE_DIR}/resources/CHANGELOG.md ${QUILLMOOR_SCREENSHOT_BASE_URL} ${metainfo}
  DEPENDS ${packaging_dir}/make_metainfo.py ${packaging_dir}/${QUILLMOOR_APP_ID}.metainfo.xml.in
          ${CMAKE_SOURCE_DIR}/resources/CHANGELOG.md
  COMMENT "Writing the AppStream metadata" VERBATIM)

# The man page carries the release and its date from version.json.
file(READ ${CMAKE_SOURCE_DIR}/resources/version.json release_json)
string(JSON QUILLMOOR_RELEASE_DATE GET "${release_json}" release_date)
configure_file(${packaging_dir}/quillmoor.1.in ${CMAKE_BINARY_DIR}/quillmoor.1 @ONLY)
set(man_page ${CMAKE_BINARY_DIR}/quillmoor.1.gz)
add_custom_command(
  OUTPUT ${man_page}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"" sh
          ${CMAKE_BINARY_DIR}/quillmoor.1 ${man_page}
  DEPENDS ${CMAKE_BINARY_DIR}/quillmoor.1
  COMMENT "Compressing the man page" VERBATIM)

add_custom_target(packaging ALL DEPENDS ${icon_files} ${metainfo} ${man_page})

# Installing needs only the program and the files above (scripts/package.sh
# builds those): the install step does not build every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS quillmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillmoor_window LIBRARY DESTINATION ${QUILLMOOR_INSTALL_MODULE_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${QUILLMOOR_INSTALL_APP_DIR})
# The build tree's page is a link to the page's build (or the placeholder),
# chosen at build time: the install copies what it points at then.
install(CODE "
  file(REAL_PATH \"${CMAKE_BINARY_DIR}/ai-workspace-ui/dist/client\" page)
  file(INSTALL \"\${page}/\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUILLMOOR_INSTALL_APP_DIR}/ai-workspace-ui/dist/client\")
")
install(FILES ${packaging_dir}/${QUILLMOOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${icon_sizes})
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${QUILLMOOR_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. The shared libraries the program links give most of its
# dependencies; the rest are files it reads or services it talks to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmoor")
set(CPACK_PACKAGE_CONTACT "Quillmoor maintainers <maintainers@quillmoor.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local-first work notebook with an AI assistant")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmoor记事本 keeps tasks, work records, projects, a memo, a work status, focus\n"
    "sessions and a daily report in one local file with rolling backups, in a desktop\n"
    "window. Its assistant answers from the notebook through the model provider you\n"
    "choose.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese text needs the CJK fonts; the secrets go to the keyring; media-types
# gives /etc/mime.types.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, gnome-keyring, media-types")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
include(CPack)

if(QUILLMOOR_TESTS)
  add_test(NAME Packaging.LauncherIsValid
           COMMAND desktop-file-validate ${packaging_dir}/${QUILLMOOR_APP_ID}.desktop)
  add_test(NAME Packaging.MetainfoIsValid COMMAND appstreamcli validate --no-net ${metainfo})
endif()
