# One interface target carries the language level, warnings, strict Qt macros and sanitizers,
# so every library, test and benchmark is built the same way.
add_library(murmora_common INTERFACE)
target_compile_features(murmora_common INTERFACE cxx_std_20)
target_compile_options(murmora_common INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
target_compile_definitions(murmora_common INTERFACE
  QT_NO_KEYWORDS
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
target_include_directories(murmora_common INTERFACE "${PROJECT_SOURCE_DIR}/src")

if(MURMORA_SANITIZE)
  target_compile_options(murmora_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(murmora_common INTERFACE -fsanitize=address,undefined)
endif()

# Sources of a layer: every .cpp of its folder and of the concern folders below it.
function(murmora_layer_sources out_var)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${ARGN})
  set(${out_var} ${_sources} PARENT_SCOPE)
endfunction()

# murmora_add_layer(NAME GLOBS <patterns...> DEPS <targets...>)
# A layer is one static library; it stays an interface target while its folder is still empty.
function(murmora_add_layer name)
  cmake_parse_arguments(L "" "" "GLOBS;EXCLUDE;DEPS" ${ARGN})
  murmora_layer_sources(_sources ${L_GLOBS})
  foreach(_ex IN LISTS L_EXCLUDE)
    list(FILTER _sources EXCLUDE REGEX "${_ex}")
  endforeach()
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_link_libraries(${name} PUBLIC murmora_common ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE murmora_common ${L_DEPS})
  endif()
endfunction()
