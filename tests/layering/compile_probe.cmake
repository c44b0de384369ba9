# cmake -DCOMPILER=... -DFLAGS=file -DSOURCE=probe.cpp [-DUNREACHABLE=header] -DSOURCE_ROOT=src
#       -P compile_probe.cmake
# Compiles one probe for its syntax only, with the include path in FLAGS, and writes nothing.
# Without UNREACHABLE the probe must compile. With it the probe must fail, and the compiler's
# output must name that header, which must exist under SOURCE_ROOT: a probe of a header that was
# moved or renamed would fail for no reason of the layering's.
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only @${FLAGS} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT DEFINED UNREACHABLE OR UNREACHABLE STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SOURCE} does not compile:\n${output}")
  endif()
  return()
endif()
if(NOT EXISTS ${SOURCE_ROOT}/${UNREACHABLE})
  message(FATAL_ERROR "${UNREACHABLE} is not a header of ${SOURCE_ROOT}: the probe proves nothing")
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles, though ${UNREACHABLE} should be out of its reach")
endif()
string(FIND "${output}" "${UNREACHABLE}" named)
if(named EQUAL -1)
  message(FATAL_ERROR "${SOURCE} fails, but not for ${UNREACHABLE}:\n${output}")
endif()
message(STATUS "${UNREACHABLE} is out of reach:\n${output}")
