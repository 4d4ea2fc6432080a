# ksq_embed_resources(<target> <output.cpp> TYPE <type> ID <id> FILE <path> [TYPE ... ID ... FILE ...]...)
# Generates a source that defines EmbeddedResources() with the given files' bytes and adds it to target.
# Named resources use NAME <name> instead of ID. A leading FUNCTION <name> names the generated accessor
# (default EmbeddedResources, the table of the binary; the platform library carries PlatformResources).
function(ksq_embed_resources target output)
  set(entries "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args n)
  set(i 0)
  set(function_name EmbeddedResources)
  if(n GREATER 1)
    list(GET args 0 first)
    if(first STREQUAL "FUNCTION")
      list(GET args 1 function_name)
      set(i 2)
    endif()
  endif()
  while(i LESS n)
    list(GET args ${i} key_type)
    math(EXPR i "${i} + 1")
    list(GET args ${i} type)
    math(EXPR i "${i} + 1")
    list(GET args ${i} key_id)
    math(EXPR i "${i} + 1")
    list(GET args ${i} id)
    math(EXPR i "${i} + 1")
    list(GET args ${i} key_file)
    math(EXPR i "${i} + 1")
    list(GET args ${i} file)
    math(EXPR i "${i} + 1")
    if(NOT key_type STREQUAL "TYPE" OR NOT key_file STREQUAL "FILE" OR NOT (key_id STREQUAL "ID" OR key_id STREQUAL "NAME"))
      message(FATAL_ERROR "ksq_embed_resources: expected TYPE t ID|NAME x FILE f")
    endif()
    list(APPEND entries "${type}|${key_id}|${id}|${file}")
    list(APPEND files ${file})
  endwhile()
  # $<SEMICOLON> keeps the list separators through the VERBATIM command line; an escaped ";" would
  # reach the script as part of the first entry, and only that entry would be embedded.
  list(JOIN entries "$<SEMICOLON>" entries_escaped)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} "-DENTRIES=${entries_escaped}" -DOUTPUT=${output} -DFUNCTION=${function_name}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResourcesScript.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedResourcesScript.cmake
    COMMENT "Embedding resources into ${output}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
