# keel_layer(NAME USES <layers> SOURCES <files> HEADERS <files> PUBLIC_HEADERS <files>)
#
# One layer of the library: an object library keel_<NAME> compiled from the
# listed sources (relative to src/). What a layer may include is exactly the
# headers it lists (private ones relative to src/, public ones relative to
# include/) and those of the layers it uses, directly or through them: each
# layer compiles against a folder of links to just those headers, so an
# include that reaches up to a higher layer fails to compile.
set(KEEL_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${KEEL_LAYER_ROOT})

function(_keel_link_header stage from rel)
  get_filename_component(dir ${stage}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${from}/${rel})
    message(FATAL_ERROR "keel_layer: ${from}/${rel} does not exist")
  endif()
  file(CREATE_LINK ${from}/${rel} ${stage}/${rel} SYMBOLIC)
endfunction()

function(keel_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "USES;SOURCES;HEADERS;PUBLIC_HEADERS")
  set(headers ${L_HEADERS})
  set(public ${L_PUBLIC_HEADERS} keel/export.h)
  set(layers ${name})
  foreach(dep IN LISTS L_USES)
    get_property(dep_headers GLOBAL PROPERTY KEEL_LAYER_${dep}_HEADERS)
    get_property(dep_public GLOBAL PROPERTY KEEL_LAYER_${dep}_PUBLIC)
    get_property(dep_layers GLOBAL PROPERTY KEEL_LAYER_${dep}_LAYERS)
    list(APPEND headers ${dep_headers})
    list(APPEND public ${dep_public})
    list(APPEND layers ${dep_layers})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(REMOVE_DUPLICATES public)
  list(REMOVE_DUPLICATES layers)
  set_property(GLOBAL PROPERTY KEEL_LAYER_${name}_HEADERS ${headers})
  set_property(GLOBAL PROPERTY KEEL_LAYER_${name}_PUBLIC ${public})
  set_property(GLOBAL PROPERTY KEEL_LAYER_${name}_LAYERS ${layers})

  set(stage ${KEEL_LAYER_ROOT}/${name})
  foreach(h IN LISTS headers)
    _keel_link_header(${stage} ${PROJECT_SOURCE_DIR}/src ${h})
  endforeach()
  foreach(h IN LISTS public)
    _keel_link_header(${stage} ${PROJECT_SOURCE_DIR}/include ${h})
  endforeach()

  list(TRANSFORM L_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/)
  add_library(keel_${name} OBJECT ${L_SOURCES})
  target_include_directories(keel_${name} PRIVATE ${stage})
  target_compile_definitions(keel_${name} PRIVATE KEEL_BUILDING)
  foreach(dep IN LISTS L_USES)
    target_link_libraries(keel_${name} PUBLIC keel_${dep})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KEEL_LAYERS ${name})
endfunction()
