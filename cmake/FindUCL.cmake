# Finds the UCL data compression library (NRV2B and friends), which ships no
# pkg-config or CMake file. Another, unrelated library is also called libucl
# (a configuration-language parser), so the target here is UCL::Compression
# and the header checked is ucl/ucl.h with the NRV2B entry points.
#
# Result: UCL_FOUND, UCL_INCLUDE_DIR, UCL_LIBRARY and the imported target
# UCL::Compression.
find_path(UCL_INCLUDE_DIR NAMES ucl/ucl.h)
find_library(UCL_LIBRARY NAMES ucl libucl)

if(UCL_INCLUDE_DIR AND EXISTS "${UCL_INCLUDE_DIR}/ucl/ucl.h")
  file(STRINGS "${UCL_INCLUDE_DIR}/ucl/ucl.h" _ucl_nrv2b REGEX "ucl_nrv2b_decompress_safe_8")
  if(NOT _ucl_nrv2b)
    set(UCL_INCLUDE_DIR UCL_INCLUDE_DIR-NOTFOUND)
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(UCL REQUIRED_VARS UCL_LIBRARY UCL_INCLUDE_DIR)

if(UCL_FOUND AND NOT TARGET UCL::Compression)
  add_library(UCL::Compression UNKNOWN IMPORTED)
  set_target_properties(UCL::Compression PROPERTIES
    IMPORTED_LOCATION "${UCL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${UCL_INCLUDE_DIR}")
endif()
mark_as_advanced(UCL_INCLUDE_DIR UCL_LIBRARY)
