# The installed layout and the Debian package (included by tests/CMakeLists.txt, so the tests
# carry the suite's id like the others). The validators skip with a message where their tool
# is missing; scripts/install-deps installs every one of them.
set(VT_PKG ${CMAKE_CURRENT_SOURCE_DIR}/package)
add_test(NAME package_desktop_entry COMMAND ${VT_PKG}/validate_test.sh desktop ${CMAKE_SOURCE_DIR}/data/${VT_APP_ID}.desktop)
add_test(NAME package_metainfo COMMAND ${VT_PKG}/validate_test.sh metainfo ${CMAKE_SOURCE_DIR}/data/${VT_APP_ID}.metainfo.xml)
add_test(NAME package_manpages COMMAND ${VT_PKG}/validate_test.sh man
         ${CMAKE_SOURCE_DIR}/data/man/vantrel.6 ${CMAKE_SOURCE_DIR}/data/man/vantrel-practice-relay.6)
set_tests_properties(package_desktop_entry package_metainfo package_manpages PROPERTIES
                     LABELS package SKIP_RETURN_CODE 77 TIMEOUT 60 FIXTURES_REQUIRED vt_suite)

# Installing and packaging copy what the build made: the programs, the sheets and the icons.
if(VT_E2E AND TARGET practice-relay)
  add_test(NAME package_install COMMAND ${VT_PKG}/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME package_deb COMMAND ${VT_PKG}/deb_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(package_install package_deb PROPERTIES LABELS "package;e2e" SKIP_RETURN_CODE 77
                       TIMEOUT 180 RESOURCE_LOCK control_port FIXTURES_REQUIRED vt_suite)
endif()
