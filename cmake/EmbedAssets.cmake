# quelvane_embed_assets(TARGET target HEADER include/path.h NAMESPACE ns FILES file...)
#
# Generates a header under the build tree that holds each file's bytes as
#   inline constexpr std::string_view <ns>::<name>
# where <name> is the file name with every character other than a letter or digit turned into
# '_' (page.html -> page_html). The header is regenerated when a file changes and is made before
# the target is built; its root folder joins the target's include path. Nothing is read at run time.
set(QUELVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_assets_script.cmake)

function(quelvane_embed_assets)
    cmake_parse_arguments(EMBED "" "TARGET;HEADER;NAMESPACE" "FILES" ${ARGN})
    set(root ${CMAKE_BINARY_DIR}/embedded)
    set(header ${root}/${EMBED_HEADER})
    set(files)
    foreach(file IN LISTS EMBED_FILES)
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                   NORMALIZE OUTPUT_VARIABLE absolute)
        list(APPEND files ${absolute})
    endforeach()
    # '|' between the names: a ';' would split the argument on its way through the shell.
    string(JOIN "|" joined ${files})
    add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header} -DNAMESPACE=${EMBED_NAMESPACE}
                "-DFILES=${joined}" -P ${QUELVANE_EMBED_SCRIPT}
        DEPENDS ${files} ${QUELVANE_EMBED_SCRIPT}
        COMMENT "Embedding ${EMBED_HEADER}"
        VERBATIM)
    # The command may stand in another folder than the target: a target of its own runs it first.
    string(MAKE_C_IDENTIFIER "embed_${EMBED_HEADER}" step)
    add_custom_target(${step} DEPENDS ${header})
    add_dependencies(${EMBED_TARGET} ${step})
    target_include_directories(${EMBED_TARGET} PRIVATE ${root})
endfunction()
