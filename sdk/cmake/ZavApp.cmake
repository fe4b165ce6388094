# Building applications into signed .zav images.
#
# zav_add_app(<name> SOURCES <c files...>
#             [ICF <file>]            embed this configuration text
#             [THUMB]                 compile in Thumb state (default ARM)
#             [COMPRESS zlib|gzip|lzma]
#             [SPLIT]                 code and data in separate blocks
#             [LINK_BASE <address>]   default 0x00100000
#             [KEY <private.pem>]     default ZAV_SIGNING_KEY
#             [ASSETS <files...>]     files shipped beside the image (app.icf, data)
#             [CFLAGS <flags...>] [PACK_ARGS <zavpack options...>])
#
# Produces <name>.elf and <name>.zav in the current binary folder through the
# custom target zavapp_<name> (part of ALL), and with ASSETS an application
# folder <name>.appdir holding the image and the assets (for `zav run`). The
# paths are left in <name>_ZAV, <name>_ELF and <name>_APPDIR in the caller's
# scope and in the target's properties ZAV_IMAGE, ZAV_ELF and ZAV_APPDIR.
#
# Applications use the base AAPCS (floating point in core registers), are
# freestanding and are linked at a fixed address with their relocations kept
# (ld -q); imported runtime functions stay undefined in the ELF and zavpack
# turns them into imports.

include_guard(GLOBAL)

get_filename_component(ZAV_SDK_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ZAV_SDK_DIR ${ZAV_SDK_DIR} CACHE INTERNAL "")
find_program(ZAV_APP_CC arm-linux-gnueabi-gcc DOC "C compiler for application images (softfp)")

# The SDK's test key: keys/ of the repository, or of an installed SDK.
set(ZAV_SDK_TEST_KEY "")
foreach(_zav_keys ${ZAV_SDK_DIR}/../keys ${ZAV_SDK_DIR}/keys)
  if(NOT ZAV_SDK_TEST_KEY AND EXISTS ${_zav_keys}/test-signing-key.pem)
    get_filename_component(ZAV_SDK_TEST_KEY ${_zav_keys}/test-signing-key.pem ABSOLUTE)
  endif()
endforeach()
if(NOT DEFINED CACHE{ZAV_SIGNING_KEY} AND NOT DEFINED ZAV_SIGNING_KEY)
  get_filename_component(_zav_here ${ZAV_SDK_DIR}/.. ABSOLUTE)
  if(ZAV_SDK_TEST_KEY AND NOT PROJECT_SOURCE_DIR STREQUAL _zav_here)
    message(WARNING "zav: signing applications with the SDK's test key ${ZAV_SDK_TEST_KEY}; it is published, "
                    "so anything signed with it is signed by anyone: set ZAV_SIGNING_KEY to your own key")
  endif()
endif()
set(ZAV_SIGNING_KEY "${ZAV_SDK_TEST_KEY}" CACHE FILEPATH
    "Private key zav_add_app signs application images with")

# Images signed with the test key only load on a runtime built with the test
# key's public half.
if(DEFINED ZAV_LOADER_KEY AND ZAV_SIGNING_KEY STREQUAL "${ZAV_SDK_TEST_KEY}")
  get_filename_component(_zav_loader_key "${ZAV_LOADER_KEY}" REALPATH)
  string(REPLACE ".pem" ".pub.pem" _zav_test_pub "${ZAV_SDK_TEST_KEY}")
  get_filename_component(_zav_test_pub "${_zav_test_pub}" REALPATH)
  if(NOT _zav_loader_key STREQUAL _zav_test_pub)
    message(WARNING "ZAV_LOADER_KEY is not the test key, but applications are signed with the test key: "
                    "set ZAV_SIGNING_KEY to the matching private key")
  endif()
endif()

if(ZAV_APP_CC)
  execute_process(COMMAND ${ZAV_APP_CC} -print-file-name=include
                  OUTPUT_VARIABLE _zav_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ZAV_APP_GCC_INCLUDE ${_zav_gcc_include} CACHE INTERNAL "")
endif()

# The Khronos headers without the rest of the build machine's /usr/include
# (applications are freestanding and must not see the host C library).
set(ZAV_APP_KHRONOS_DIR ${CMAKE_BINARY_DIR}/sdk/khronos CACHE INTERNAL "")
file(MAKE_DIRECTORY ${ZAV_APP_KHRONOS_DIR})
foreach(d KHR EGL GLES GLES2)
  if(EXISTS /usr/include/${d} AND NOT EXISTS ${ZAV_APP_KHRONOS_DIR}/${d})
    file(CREATE_LINK /usr/include/${d} ${ZAV_APP_KHRONOS_DIR}/${d} SYMBOLIC)
  endif()
endforeach()

set(ZAV_APP_COMMON_FLAGS
  -march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16
  -ffreestanding -nostdinc -fno-pic -fno-common
  # The image format relocates whole words only, and cannot bind Thumb tail
  # branches to imports; no unwinding tables are kept.
  -mword-relocations -fno-optimize-sibling-calls
  -fno-unwind-tables -fno-asynchronous-unwind-tables
  -isystem ${ZAV_APP_GCC_INCLUDE}
  -isystem ${ZAV_SDK_DIR}/libc/include
  -isystem ${ZAV_APP_KHRONOS_DIR}
  -I${ZAV_SDK_DIR}/include
  -O2 -std=gnu99 -Wall -Wextra)

# Flags for compiling application code outside zav_add_app (tests).
set(ZAV_APP_CFLAGS ${ZAV_APP_COMMON_FLAGS} CACHE INTERNAL "")

function(zav_add_app name)
  cmake_parse_arguments(A "THUMB;SPLIT" "ICF;COMPRESS;LINK_BASE;KEY" "SOURCES;CFLAGS;PACK_ARGS;ASSETS" ${ARGN})
  if(NOT ZAV_APP_CC)
    message(WARNING "zav_add_app(${name}): arm-linux-gnueabi-gcc not found; application not built")
    return()
  endif()
  if(NOT A_SOURCES)
    message(FATAL_ERROR "zav_add_app(${name}): no SOURCES")
  endif()
  if(NOT A_LINK_BASE)
    set(A_LINK_BASE 0x00100000)
  endif()
  if(NOT A_KEY)
    set(A_KEY ${ZAV_SIGNING_KEY})
  endif()
  set(mode -marm)
  if(A_THUMB)
    set(mode -mthumb)
  endif()
  set(flags ${ZAV_APP_CFLAGS} ${mode} ${A_CFLAGS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.app)
  file(MAKE_DIRECTORY ${dir})

  set(objs)
  set(i 0)
  foreach(src ${A_SOURCES} ${ZAV_SDK_DIR}/crt/crt0.c ${ZAV_SDK_DIR}/libc/zavlibc.c)
    get_filename_component(src ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${dir}/${i}_${base}.o)
    math(EXPR i "${i} + 1")
    add_custom_command(OUTPUT ${obj}
      COMMAND ${ZAV_APP_CC} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "Compiling application ${name}: ${base}.c" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(ld ${ZAV_SDK_DIR}/ld/zavapp.ld)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${ZAV_APP_CC} ${flags} -nostdlib -static -T ${ld} -Wl,--defsym=ZAV_LINK_BASE=${A_LINK_BASE}
            -Wl,-q -Wl,--unresolved-symbols=ignore-all -Wl,--build-id=none
            ${objs} -lgcc -o ${elf}
    DEPENDS ${objs} ${ld}
    COMMENT "Linking application ${name}" VERBATIM)

  get_property(zavpack GLOBAL PROPERTY ZAV_ZAVPACK)
  get_property(tooldeps GLOBAL PROPERTY ZAV_TOOLS_DEPENDS)
  if(NOT zavpack)
    # Outside the zav build: an installed zavpack, or one of a zav build tree.
    find_program(ZAV_ZAVPACK_PROGRAM zavpack
      HINTS ${ZAV_SDK_DIR}/../../../bin ${ZAV_SDK_DIR}/../build/host/tools ${ZAV_SDK_DIR}/../build/host-release/tools
      DOC "zavpack, which turns application ELF files into signed images")
    if(NOT ZAV_ZAVPACK_PROGRAM)
      message(FATAL_ERROR "zav_add_app(${name}): zavpack not found. Install zav, build its host preset "
                          "(cmake --preset host && cmake --build --preset host --target zavpack), or set "
                          "ZAV_ZAVPACK_PROGRAM to the zavpack program")
    endif()
    set(zavpack ${ZAV_ZAVPACK_PROGRAM})
  endif()
  if(NOT A_KEY OR NOT EXISTS "${A_KEY}")
    message(FATAL_ERROR "zav_add_app(${name}): no signing key (\"${A_KEY}\"): set ZAV_SIGNING_KEY or KEY to a "
                        "private RSA key in PEM form")
  endif()
  set(args --key ${A_KEY})
  set(deps ${elf} ${A_KEY} ${tooldeps})
  if(A_ICF)
    get_filename_component(A_ICF ${A_ICF} ABSOLUTE)
    list(APPEND args --icf ${A_ICF})
    list(APPEND deps ${A_ICF})
  endif()
  if(A_COMPRESS)
    list(APPEND args --compress ${A_COMPRESS})
  endif()
  if(A_SPLIT)
    list(APPEND args --split)
  endif()
  list(APPEND args ${A_PACK_ARGS})
  set(zav ${CMAKE_CURRENT_BINARY_DIR}/${name}.zav)
  add_custom_command(OUTPUT ${zav}
    COMMAND ${zavpack} ${elf} -o ${zav} ${args}
    DEPENDS ${deps}
    COMMENT "Packing application image ${name}.zav" VERBATIM)
  set(outputs ${zav})
  set(appdir "")
  if(A_ICF)
    foreach(asset ${A_ASSETS})
      get_filename_component(leaf ${asset} NAME)
      string(TOLOWER ${leaf} leaf)
      if(leaf STREQUAL "zav.icf" OR leaf STREQUAL "app.icf" OR leaf STREQUAL "game.icf")
        message(FATAL_ERROR "zav_add_app(${name}): ICF embeds the configuration, and the loader refuses an "
                            "image with an embedded configuration beside ICF files (${asset}): put its settings "
                            "into the ICF file, or ship them as ASSETS without ICF")
      endif()
    endforeach()
  endif()
  if(A_ASSETS)
    set(appdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.appdir)
    set(copies)
    set(assets)
    foreach(asset ${A_ASSETS})
      get_filename_component(asset ${asset} ABSOLUTE)
      get_filename_component(leaf ${asset} NAME)
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${asset} ${appdir}/${leaf})
      list(APPEND assets ${asset})
    endforeach()
    add_custom_command(OUTPUT ${appdir}/${name}.zav
      COMMAND ${CMAKE_COMMAND} -E make_directory ${appdir}
      COMMAND ${CMAKE_COMMAND} -E copy ${zav} ${appdir}/${name}.zav
      ${copies}
      DEPENDS ${zav} ${assets}
      COMMENT "Application folder ${name}.appdir" VERBATIM)
    list(APPEND outputs ${appdir}/${name}.zav)
  endif()
  add_custom_target(zavapp_${name} ALL DEPENDS ${outputs})
  if(tooldeps)
    add_dependencies(zavapp_${name} ${tooldeps})
  endif()
  set_target_properties(zavapp_${name} PROPERTIES ZAV_IMAGE ${zav} ZAV_ELF ${elf} ZAV_APPDIR "${appdir}")
  set(${name}_ZAV ${zav} PARENT_SCOPE)
  set(${name}_ELF ${elf} PARENT_SCOPE)
  set(${name}_APPDIR "${appdir}" PARENT_SCOPE)
endfunction()
