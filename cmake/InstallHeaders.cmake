# Run at install time (cmake -P): asks the compiler which headers the host
# headers listed in HOST_HEADERS include, and installs each of them under
# DEST, at its path below the source tree's include root (src, platform or
# include), as the build's include path finds it.
file(STRINGS "${HOST_HEADERS}" lines REGEX "^[^#]")
set(tu "")
foreach(h ${lines})
  string(APPEND tu "#include \"${SOURCE_DIR}/${h}\"\n")
endforeach()
set(probe "${BINARY_DIR}/host-headers-probe.cpp")
file(WRITE "${probe}" "${tu}")
execute_process(COMMAND "${CXX}" -std=c++17 -MM -MT probe "-I${SOURCE_DIR}/include" "-I${SOURCE_DIR}/src"
                        "-I${SOURCE_DIR}/platform" ${EXTRA_INCLUDES} "${probe}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE errs)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host headers do not compile on their own: ${errs}")
endif()
string(REPLACE "\\\n" " " deps "${deps}")
string(REGEX REPLACE "^probe:" "" deps "${deps}")
separate_arguments(deps UNIX_COMMAND "${deps}")
foreach(f ${deps})
  get_filename_component(f "${f}" ABSOLUTE)
  foreach(root src platform include)
    string(FIND "${f}" "${SOURCE_DIR}/${root}/" at)
    if(at EQUAL 0)
      file(RELATIVE_PATH rel "${SOURCE_DIR}/${root}" "${f}")
      get_filename_component(dir "${rel}" DIRECTORY)
      file(INSTALL DESTINATION "${DEST}/${dir}" TYPE FILE FILES "${f}")
      break()
    endif()
  endforeach()
endforeach()
