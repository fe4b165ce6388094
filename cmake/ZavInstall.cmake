# Installing zav (cmake --install build/arm --prefix PREFIX) and the Debian
# package (cpack, in build/arm): the launcher, the runtime with its GL client
# and renderer, zavpack, zavinfo and the SDK.
#
#   PREFIX/bin/zav, zavpack, zavinfo
#   PREFIX/lib/zav/zav-runtime            (the launcher finds it relative to itself)
#   PREFIX/lib/zav/zav-gl/                (GL client libraries, zav-gl-renderer)
#   PREFIX/share/zav/sdk/                 (headers, crt, libc, ld, cmake, examples, keys)
include(GNUInstallDirs)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/zav DESTINATION bin COMPONENT zav)
get_property(_zav_zavpack GLOBAL PROPERTY ZAV_ZAVPACK)
get_property(_zav_zavinfo GLOBAL PROPERTY ZAV_ZAVINFO)
install(PROGRAMS ${_zav_zavpack} ${_zav_zavinfo} DESTINATION bin COMPONENT zav)
install(TARGETS zav-runtime RUNTIME DESTINATION lib/zav COMPONENT zav)
if(TARGET zavglclient)
  install(TARGETS zavglclient LIBRARY DESTINATION lib/zav/zav-gl COMPONENT zav)
  foreach(_zav_name libEGL.so.1 libGLESv2.so.2 libGLESv1_CM.so.1)
    install(CODE "file(CREATE_LINK libzavglclient.so \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/zav/zav-gl/${_zav_name}\" SYMBOLIC)"
            COMPONENT zav)
  endforeach()
  if(ZAV_HOST_TOOLS_DIR AND EXISTS ${ZAV_HOST_TOOLS_DIR}/zav-gl-renderer)
    install(PROGRAMS ${ZAV_HOST_TOOLS_DIR}/zav-gl-renderer DESTINATION lib/zav/zav-gl COMPONENT zav)
  endif()
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/ DESTINATION share/zav/sdk COMPONENT zav
        PATTERN CMakeLists.txt EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/examples/minimal/CMakeLists.txt
        DESTINATION share/zav/sdk/examples/minimal COMPONENT zav)
install(FILES ${PROJECT_SOURCE_DIR}/keys/test-signing-key.pem ${PROJECT_SOURCE_DIR}/keys/test-signing-key.pub.pem
              ${PROJECT_SOURCE_DIR}/keys/README
        DESTINATION share/zav/sdk/keys COMPONENT zav)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/launcher.md
        DESTINATION share/doc/zav COMPONENT zav)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "device runtime and loader for .zav application images, with its SDK")
set(CPACK_PACKAGE_CONTACT "zav developers <zav@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3, qemu-user | qemu-user-static, bubblewrap, libc6:armhf, libstdc++6:armhf, libsdl2-2.0-0:armhf, libasound2:armhf, zlib1g:armhf, libssl3:armhf | libssl3t64:armhf, libjpeg62-turbo:armhf")
include(CPack)
