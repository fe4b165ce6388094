# Helpers shared by every module, test, fuzz target and benchmark.

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

if(ZAV_ARM)
  # Large files and 64-bit time: 32-bit readdir fails under qemu on 64-bit hosts otherwise.
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64 ZAV_ARM=1)
  # GCC's note that the passing of some aggregates changed in GCC 7 concerns
  # mixing objects built by older compilers, which this build never does.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
else()
  add_compile_definitions(_FILE_OFFSET_BITS=64 ZAV_HOST=1)
endif()

if(ZAV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZAV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(ZAV_FUZZ_LIBFUZZER OFF)
if(ZAV_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT ZAV_ARM)
  set(ZAV_FUZZ_LIBFUZZER ON)
  # Coverage for the fuzzers reaches into the runtime's own libraries.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(ZAV_WARNINGS -Wall -Wextra -Werror)

# zav_module(NAME SOURCES src... [ARM_SOURCES src...] [LIBS lib...])
# One static library per subsystem, zav_<NAME>. All of them are linked into
# every runtime binary through the `zavrt` target, each as a whole archive:
# unit tests, fuzz targets and benchmarks link exactly what the product links.
function(zav_module name)
  cmake_parse_arguments(M "" "" "SOURCES;ARM_SOURCES;LIBS" ${ARGN})
  set(srcs ${M_SOURCES})
  if(ZAV_ARM)
    list(APPEND srcs ${M_ARM_SOURCES})
  endif()
  add_library(zav_${name} STATIC ${srcs})
  target_include_directories(zav_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(zav_${name} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${ZAV_WARNINGS}>)
  target_link_libraries(zav_${name} PUBLIC Threads::Threads ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZAV_MODULES zav_${name})
endfunction()

# Called once after every module: the whole runtime, every module library as
# a whole archive, as the runtime executable links it. A module's start-up
# row or export therefore never differs between a test and the product.
function(zav_finish_runtime)
  get_property(mods GLOBAL PROPERTY ZAV_MODULES)
  add_library(zavrt INTERFACE)
  string(REPLACE ";" "," modlist "${mods}")
  target_link_libraries(zavrt INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${modlist}>"
                        ZLIB::ZLIB OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(zavrt INTERFACE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# zav_add_unit_test(NAME SOURCES src... [LIBS lib...] [LABELS l...])
# A GoogleTest binary over the runtime; one CTest entry (run under qemu in the arm build).
function(zav_add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZAV_WARNINGS})
  target_link_libraries(${name} PRIVATE zavrt GTest::gtest GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # A hung test fails on its own instead of holding up the whole run.
  set_tests_properties(${name} PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 600
                       ENVIRONMENT "ZAV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# zav_add_fuzz(NAME SOURCES src... [CORPUS dir] [LIBS lib...])
# The target defines LLVMFuzzerTestOneInput. With clang it is a libFuzzer binary;
# otherwise a corpus runner. Either way CTest replays the seed corpus (and, with
# libFuzzer, fuzzes briefly from it) so the target keeps building and passing.
function(zav_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZAV_BUILD_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${ZAV_WARNINGS})
  target_link_libraries(${name} PRIVATE zavrt ${F_LIBS})
  if(ZAV_FUZZ_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # A fixed seed: the test command fuzzes the same 3000 inputs every run, so a
    # failure repeats; longer fuzzing is run by hand (README).
    set(args -seed=1 -runs=3000 -max_len=4096 -timeout=10)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_runner.cpp)
    set(args)
  endif()
  if(F_CORPUS)
    set(corpus ${F_CORPUS})
  else()
    set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  endif()
  if(ZAV_FUZZ_LIBFUZZER)
    # libFuzzer writes new inputs into its first corpus folder: keep that in the build tree.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${name} ${args} -artifact_prefix=${work}/ ${work} ${corpus})
  else()
    add_test(NAME ${name} COMMAND ${name} ${corpus})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# zav_add_bench(NAME SOURCES src... [LIBS lib...]): Google Benchmark binary, not run by the tests.
function(zav_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${ZAV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE zavrt benchmark::benchmark ${B_LIBS})
endfunction()

# zav_emulator_command(OUT): the command image tests run the runtime with, as
# one string ("qemu-arm -L /"), or "" on an ARM machine. The one place the
# emulator is chosen.
function(zav_emulator_command out)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  endif()
  set(${out} "${emulator}" PARENT_SCOPE)
endfunction()

# zav_add_desktop_test(NAME SCRIPT script.py APP app [ARGS arg...] [LABELS label...] [TIMEOUT s])
# A test of the sdl backend on a virtual X desktop (tests/support/xdesktop.py):
# the script gets --runtime, --image (the application's image), --emulator and
# ARGS, and exits 77 (skipped, with the reason) when a tool it needs is missing.
function(zav_add_desktop_test name)
  cmake_parse_arguments(D "" "SCRIPT;APP;TIMEOUT" "ARGS;LABELS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  zav_emulator_command(emulator)
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 240)
  endif()
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} -B ${D_SCRIPT} --runtime $<TARGET_FILE:zav-runtime>
                   --image $<TARGET_PROPERTY:zavapp_${D_APP},ZAV_IMAGE> --emulator "${emulator}" ${D_ARGS})
  set(labels image ${D_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${D_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()

# zav_add_image_suite(<suite> CASES <cases.py> [APPS app...] [TIMEOUT seconds])
# Image tests (arm builds): the suite's cases are listed at configure time and
# each becomes the CTest <suite>_<case>, run by tests/harness/zavharness.py with
# the images of the named applications (zav_add_app names) and the runtime,
# under qemu-arm on other machines. See tests/harness/README.md.
function(zav_add_image_suite suite)
  cmake_parse_arguments(S "" "CASES;TIMEOUT" "APPS" ${ARGN})
  if(NOT ZAV_ARM)
    return()
  endif()
  if(NOT ZAV_APP_CC)
    message(FATAL_ERROR "zav_add_image_suite(${suite}): the application compiler arm-linux-gnueabi-gcc was not "
                        "found, so the image tests cannot be built (scripts/bootstrap installs it)")
  endif()
  if(NOT TARGET zav-runtime)
    message(FATAL_ERROR "zav_add_image_suite(${suite}): no zav-runtime target")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_filename_component(cases ${S_CASES} ABSOLUTE)
  set(harness ${PROJECT_SOURCE_DIR}/tests/harness/zavharness.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} -B ${harness} ${cases} --list
                  OUTPUT_VARIABLE names OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases} ${harness}
               ${PROJECT_SOURCE_DIR}/tests/harness/zavimage.py)
  zav_emulator_command(emulator)
  set(images)
  foreach(app ${S_APPS})
    if(NOT TARGET zavapp_${app})
      message(FATAL_ERROR "zav_add_image_suite(${suite}): no application ${app} (zav_add_app)")
    endif()
    list(APPEND images --image ${app}=$<TARGET_PROPERTY:zavapp_${app},ZAV_IMAGE>)
  endforeach()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 180)
  endif()
  foreach(case ${names})
    add_test(NAME ${suite}_${case}
             COMMAND ${Python3_EXECUTABLE} -B ${harness} ${cases} --runtime $<TARGET_FILE:zav-runtime> ${images}
                     --key ${PROJECT_SOURCE_DIR}/keys/test-signing-key.pem --emulator "${emulator}"
                     --out ${CMAKE_CURRENT_BINARY_DIR}/${suite}.out ${case})
    set_tests_properties(${suite}_${case} PROPERTIES LABELS "image;${suite}" TIMEOUT ${S_TIMEOUT}
                         SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
