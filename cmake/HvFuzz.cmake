# HvFuzz: fuzz targets, built two ways, and their tests.
#
#   hv_add_fuzzer(<name>
#       TARGET <file>          the target: LLVMFuzzerTestOneInput (and nothing else that has a main)
#       SOURCES <files>        compiled into the libFuzzer binary by clang, with coverage and the
#                              sanitizers: the code under test. The plain driver gets them from LIBS.
#       LIBS <targets>         what the plain driver links (g++, the build's own sanitizers)
#       FUZZ_LIBS <targets>    shared libraries the libFuzzer binary links, built without the g++
#                              sanitizers (default hv6_fuzzbase, see below)
#       INCLUDES <dirs>        include directories of both builds
#       SEEDS <dir>            the committed seed corpus (default <dir>/seeds/<name>)
#       REPLAY <dir>           inputs that once found a fault (default <dir>/replay/<name>)
#       SEED_WRITER <file>     instead of committed seeds: a g++ program, linked like the driver,
#                              that writes the seeds into its argument directory (a fixture test)
#       RUNS <n>               mutated inputs of the plain driver run (default 2000)
#       SECONDS <n>            bound of the libFuzzer run (default 15)
#       TIMEOUT <n>            ctest time-out of each test (default 120))
#
# Executables: <name>_fuzz_driver (g++, the target with fuzzdriver.cpp) and, when clang++ is
# found, <name>_fuzzer (clang++ -fsanitize=fuzzer,address,undefined).
# Tests: <name>_fuzz_replay runs every replay and seed input once through the plain driver, so a
# fault once found stays mended even without clang; <name>_fuzz_driver runs the seeds mutated for
# a bounded count; <name>_fuzz_libfuzzer runs libFuzzer for a bounded time over the seeds and the
# replay inputs, and fails with the input it found (see HvFuzzRun.cmake).
#
# Two sanitizer runtimes cannot share a process, so in a sanitized build the libFuzzer binaries
# link hv6_fuzzbase, a copy of libhv6 built without them. A module given in SOURCES is then in
# the binary and in the copy; the binary's definitions win for every call through the exported
# names, which is what the fuzzer measures.

find_program(HV_CLANGXX NAMES clang++ clang++-14)
if(NOT HV_CLANGXX)
    message(STATUS "clang++ not found: fuzz targets run through their plain drivers only")
endif()

set(HV_FUZZ_DRIVER ${CMAKE_SOURCE_DIR}/tests/support/fuzz/fuzzdriver.cpp)
set(HV_FUZZ_RUN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HvFuzzRun.cmake)
set(HV_FUZZ_CXXFLAGS -std=c++20 -g -O1 -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-sanitize=function -fno-omit-frame-pointer -Wno-unused-command-line-argument
    -Wno-return-type-c-linkage)

# _hv_fuzz_base: the non-sanitized libhv6 the libFuzzer binaries link (made once)
function(_hv_fuzz_base out)
    if(NOT HV_SANITIZE)
        set(${out} hv6 PARENT_SCOPE)
        return()
    endif()
    if(NOT TARGET hv6_fuzzbase)
        add_library(hv6_fuzzbase SHARED ${HV6_SOURCES})
        target_include_directories(hv6_fuzzbase PRIVATE ${CMAKE_SOURCE_DIR}/base/include
                                   ${CMAKE_SOURCE_DIR}/base/library/core)
        target_link_libraries(hv6_fuzzbase PRIVATE Threads::Threads crypt)
        # Not the directory's sanitizer options: the fuzzer brings clang's own runtime.
        set_target_properties(hv6_fuzzbase PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")
    endif()
    set(${out} hv6_fuzzbase PARENT_SCOPE)
endfunction()

# _hv_fuzz_object: one source compiled by clang for a libFuzzer binary. The fuzzers of one
# folder share the object of a source they all compile with the same include directories, so
# that it is compiled once, not once a fuzzer.
function(_hv_fuzz_object src includes out)
    get_filename_component(base ${src} NAME_WE)
    string(MD5 key "${src}|${includes}")
    string(SUBSTRING ${key} 0 12 key)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/fuzzer.objs/${base}-${key}.o)
    set(${out} ${obj} PARENT_SCOPE)
    get_property(made DIRECTORY PROPERTY HV_FUZZ_OBJECTS)
    if(obj IN_LIST made)
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY HV_FUZZ_OBJECTS ${obj})
    set(flags ${HV_FUZZ_CXXFLAGS})
    foreach(dir ${includes})
        list(APPEND flags -I${dir})
    endforeach()
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${src})
    add_custom_command(
        OUTPUT ${obj}
        COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${HV_CLANGXX} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
        DEPENDS ${src}
        DEPFILE ${obj}.d
        COMMENT "Building fuzz object ${shown} (clang)"
        VERBATIM)
endfunction()

function(hv_add_fuzzer name)
    cmake_parse_arguments(F "" "TARGET;SEEDS;REPLAY;SEED_WRITER;RUNS;SECONDS;TIMEOUT"
                          "SOURCES;LIBS;FUZZ_LIBS;INCLUDES" ${ARGN})
    if(NOT F_SEEDS)
        set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    endif()
    if(NOT F_REPLAY)
        set(F_REPLAY ${CMAKE_CURRENT_SOURCE_DIR}/replay/${name})
    endif()
    if(NOT F_RUNS)
        set(F_RUNS 2000)
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS 15)
    endif()
    if(NOT F_TIMEOUT)
        set(F_TIMEOUT 120)
    endif()
    set(includes ${CMAKE_SOURCE_DIR}/base/include ${CMAKE_SOURCE_DIR}/base/library/core
        ${CMAKE_SOURCE_DIR}/tests/support/fuzz ${F_INCLUDES})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)

    # The plain driver.
    add_executable(${name}_fuzz_driver ${HV_FUZZ_DRIVER} ${F_TARGET})
    target_include_directories(${name}_fuzz_driver PRIVATE ${includes})
    target_link_libraries(${name}_fuzz_driver PRIVATE ${F_LIBS})

    set(corpus ${F_SEEDS})
    set(fixture "")
    if(F_SEED_WRITER)
        set(corpus ${work}/seeds)
        add_executable(${name}_fuzz_seeds ${F_SEED_WRITER} ${F_TARGET})
        target_include_directories(${name}_fuzz_seeds PRIVATE ${includes})
        target_link_libraries(${name}_fuzz_seeds PRIVATE ${F_LIBS})
        add_test(NAME ${name}_fuzz_seeds COMMAND ${name}_fuzz_seeds ${corpus})
        set_tests_properties(${name}_fuzz_seeds PROPERTIES FIXTURES_SETUP ${name}_fuzz_corpus TIMEOUT 60)
        set(fixture ${name}_fuzz_corpus)
    endif()

    add_test(NAME ${name}_fuzz_replay COMMAND ${name}_fuzz_driver --replay ${F_REPLAY} ${corpus})
    add_test(NAME ${name}_fuzz_driver COMMAND ${name}_fuzz_driver --mutate ${F_RUNS} 1 ${corpus})
    # Homes the targets make live under the build tree, so that a run that ends in a fault
    # leaves its home there rather than in the system's temporary directory.
    set_tests_properties(${name}_fuzz_replay ${name}_fuzz_driver PROPERTIES TIMEOUT ${F_TIMEOUT}
                         ENVIRONMENT TMPDIR=${work}/homes)
    if(fixture)
        set_tests_properties(${name}_fuzz_replay ${name}_fuzz_driver PROPERTIES FIXTURES_REQUIRED ${fixture})
    endif()

    if(NOT HV_CLANGXX)
        return()
    endif()

    # The libFuzzer binary.
    if(NOT F_FUZZ_LIBS)
        _hv_fuzz_base(base)
        set(F_FUZZ_LIBS ${base})
    endif()
    set(objects "")
    foreach(src ${F_TARGET} ${F_SOURCES})
        _hv_fuzz_object(${src} "${includes}" obj)
        list(APPEND objects ${obj})
    endforeach()
    set(libs "")
    set(rpaths "")
    foreach(lib ${F_FUZZ_LIBS})
        list(APPEND libs $<TARGET_FILE:${lib}>)
        list(APPEND rpaths -Wl,-rpath,$<TARGET_FILE_DIR:${lib}>)
    endforeach()
    set(fuzzer ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}_fuzzer)
    add_custom_command(
        OUTPUT ${fuzzer}
        COMMAND ${HV_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${fuzzer} ${libs} ${rpaths}
                -lpthread -lcrypt
        DEPENDS ${objects} ${F_FUZZ_LIBS}
        COMMENT "Linking the ${name} fuzzer (libFuzzer)"
        VERBATIM)
    add_custom_target(${name}_fuzzer ALL DEPENDS ${fuzzer})

    add_test(NAME ${name}_fuzz_libfuzzer
             COMMAND ${CMAKE_COMMAND} -DFUZZER=${fuzzer} -DWORK=${work} -DSEEDS=${corpus} -DREPLAY=${F_REPLAY}
                     -DSECONDS=${F_SECONDS} -P ${HV_FUZZ_RUN_SCRIPT})
    set_tests_properties(${name}_fuzz_libfuzzer PROPERTIES TIMEOUT ${F_TIMEOUT} ENVIRONMENT TMPDIR=${work}/homes)
    if(fixture)
        set_tests_properties(${name}_fuzz_libfuzzer PROPERTIES FIXTURES_REQUIRED ${fixture})
    endif()
endfunction()
