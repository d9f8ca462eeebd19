# What `cmake --install <build> [--prefix P]` lays out, by GNUInstallDirs (the Debian package is
# made from the same rules):
#   <bindir>/vantrel                      the client
#   <bindir>/vantrel-practice-relay       the practice relay, under a name of its own
#   <datadir>/vantrel/assets/             the generated sprite sheets, where the client looks
#   <datadir>/applications/<id>.desktop   the desktop entry
#   <datadir>/icons/hicolor/NxN/apps/     the generated icons, 48 to 256 pixels
#   <datadir>/metainfo/<id>.metainfo.xml  the software centres' description
#   <mandir>/man6/                        the manual pages of both programs
install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET practice-relay)
  install(PROGRAMS $<TARGET_FILE:practice-relay> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME vantrel-practice-relay)
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/ DESTINATION ${VT_INSTALL_ASSETS_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/data/${VT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/${VT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/man/vantrel.6 ${CMAKE_SOURCE_DIR}/data/man/vantrel-practice-relay.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
