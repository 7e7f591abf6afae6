# Instrumented builds, each configured in a build folder of its own:
#   -DTAVREL_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer
#                              (scripts/test --sanitize)
#   -DTAVREL_SANITIZE=thread   ThreadSanitizer (scripts/test --tsan)
#   -DTAVREL_FUZZ=ON           the libFuzzer targets of fuzz/, clang only (scripts/fuzz,
#                              and scripts/test --sanitize, whose suite runs them over
#                              their seed corpora): everything built with ASan, UBSan and
#                              libFuzzer's coverage
set(TAVREL_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")
option(TAVREL_FUZZ "Build the fuzz targets (clang)" OFF)
if(TAVREL_FUZZ AND TAVREL_SANITIZE STREQUAL "thread")
  message(FATAL_ERROR "The fuzz targets run under AddressSanitizer, not ThreadSanitizer")
endif()

# A finding of UBSan stops the program, as ASan's do, so no test passes over one.
set(tavrel_ubsan -fsanitize=undefined -fno-sanitize-recover=all)

if(TAVREL_FUZZ)
  # ASan and UBSan as below, plus libFuzzer's coverage in every library.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address ${tavrel_ubsan} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address ${tavrel_ubsan})
elseif(TAVREL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address ${tavrel_ubsan} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address ${tavrel_ubsan})
elseif(TAVREL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TAVREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVREL_SANITIZE is address, thread or empty, not ${TAVREL_SANITIZE}")
endif()
