# Shared build helpers: every module and test binary is declared with one call.

set(BRENMAR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wnon-virtual-dtor -Wold-style-cast -Wunused -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(BRENMAR_WERROR)
  list(APPEND BRENMAR_WARNINGS -Werror)
endif()
# GCC 12's optimiser reports "text" + std::string&& as an overlapping copy (-Wrestrict)
# inside libstdc++ at -O3 and -Os; the copy is sound, and the warning is fixed in GCC 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND BRENMAR_WARNINGS $<$<CONFIG:Release,MinSizeRel>:-Wno-restrict>)
endif()

# One clang tree can hold both the sanitizer's test binaries and the fuzz targets: the
# libraries are then built once with libFuzzer's coverage hooks beside the sanitizers,
# and only the fuzz targets link libFuzzer itself.
if(BRENMAR_SANITIZE OR BRENMAR_FUZZ)
  # GCC 12 reports variant members as maybe-uninitialized once the sanitizers are in.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND BRENMAR_WARNINGS -Wno-maybe-uninitialized)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# libFuzzer's coverage hooks go into the libraries and the fuzz targets, not into the
# test programs, which never run under libFuzzer.
set(BRENMAR_FUZZ_HOOKS)
if(BRENMAR_FUZZ)
  set(BRENMAR_FUZZ_HOOKS -fsanitize=fuzzer-no-link)
  # A fuzz target reports undefined behaviour and goes on, as libFuzzer expects; the
  # tests of the same tree stop at the first report through UBSAN_OPTIONS=halt_on_error=1.
  add_compile_options(-Wno-deprecated-declarations)
elseif(BRENMAR_SANITIZE)
  add_compile_options(-fno-sanitize-recover=undefined)
endif()

# LLVM's linker where the system has it: the test programs link large static libraries,
# and the default linker spends most of a rebuild's time there.
find_program(BRENMAR_LLD ld.lld)
if(BRENMAR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Every test binary and every fuzz target, so that a build can ask for exactly those
# (the sanitizer and fuzz builds of scripts/test build nothing else).
add_custom_target(brenmar_test_binaries)
add_custom_target(brenmar_fuzz_targets)

# brenmar_module(<name> [DEPS <modules>...] [LIBS <libraries>...])
# Builds core/src/<name>/*.cpp into the static library brenmar_<name>.
function(brenmar_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(TRANSFORM ARG_DEPS PREPEND brenmar_)
  if(NOT sources)
    # Headers only (or a module still being written): an interface library.
    add_library(brenmar_${name} INTERFACE)
    target_include_directories(brenmar_${name} INTERFACE ${BRENMAR_CORE_SRC})
    target_link_libraries(brenmar_${name} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY BRENMAR_MODULES brenmar_${name})
    return()
  endif()
  add_library(brenmar_${name} STATIC ${sources})
  target_include_directories(brenmar_${name} PUBLIC ${BRENMAR_CORE_SRC})
  target_compile_options(brenmar_${name} PRIVATE ${BRENMAR_WARNINGS} ${BRENMAR_FUZZ_HOOKS})
  target_link_libraries(brenmar_${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY BRENMAR_MODULES brenmar_${name})
endfunction()

# brenmar_test(<name> [LABELS <labels>...] [DEPS <modules>...] [LIBS <libraries>...] [TIMEOUT <s>])
# One GoogleTest binary from the *.cpp files of the calling folder.
function(brenmar_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${BRENMAR_WARNINGS})
  target_include_directories(${name} PRIVATE ${BRENMAR_CORE_SRC} ${CMAKE_SOURCE_DIR}/core/tests)
  list(TRANSFORM ARG_DEPS PREPEND brenmar_)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ARG_LIBS} brenmar_testing
                        GTest::gtest GTest::gtest_main GTest::gmock)
  # A wrong access (the error of a result that succeeded, an index past the end) stops
  # the test loudly instead of reading whatever is there.
  target_compile_definitions(${name} PRIVATE _GLIBCXX_ASSERTIONS)
  add_dependencies(brenmar_test_binaries ${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# brenmar_fuzz(<name> SOURCE <file> [DEPS <modules>...] [SECONDS <s>])
# A libFuzzer target, run by CTest (label fuzz) for a bounded time over its seeds.
function(brenmar_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;SECONDS" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE ${BRENMAR_WARNINGS} ${BRENMAR_FUZZ_HOOKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  list(TRANSFORM ARG_DEPS PREPEND brenmar_)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(brenmar_fuzz_targets ${name})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 30)
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds)
  file(MAKE_DIRECTORY ${seeds})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
