# Shared build rules of the project.

# Our own code compiles without warnings.
function(tavrel_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # clang (the fuzz build): COM object templates implement IDispatch's methods
  # for every interface, overriding only where the interface has them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-inconsistent-missing-override)
  endif()
endfunction()

# A static library made of the sources of the calling folder, which states what
# it uses: tavrel_library(name DEPENDS lib... [PRIVATE_DEPENDS lib...]).
function(tavrel_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;PRIVATE_DEPENDS")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE ${arg_PRIVATE_DEPENDS})
  tavrel_strict(${name})
endfunction()

# Links the whole program's code into a program: the start-up library, which
# reaches every subsystem, and the resource table.
function(tavrel_link_program target)
  target_link_libraries(${target} PRIVATE app tavrel_resources)
endfunction()
include(Sanitizers)
