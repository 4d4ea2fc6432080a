# Runs the preset generator into OUT and fails unless every file it writes equals the committed one in
# EXPECTED byte for byte (the five factory presets, 11.fxp to 15.fxp): the committed files are what the
# generator's table and the module's parameter count give.
#   cmake -DGENERATOR=... -DOUT=... -DEXPECTED=... -P KSQ_PresetFilesCheck.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${GENERATOR}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${OUT} failed: ${result}")
endif()
foreach(id RANGE 11 15)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/${id}.fxp" "${EXPECTED}/${id}.fxp"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${id}.fxp: the generator's file differs from the committed ${EXPECTED}/${id}.fxp "
                        "(run ksq_presetgen on src/plugin/presets when the preset table changes)")
  endif()
endforeach()
file(GLOB written "${OUT}/*")
list(LENGTH written count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "the generator wrote ${count} files, not the five presets")
endif()
message(STATUS "the generator writes the five committed preset files byte for byte")
