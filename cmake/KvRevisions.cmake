# Source revisions of the build's components, read from git at configure time.
# kv_git_revision(<var> <paths...>) sets <var> to the first seven hexadecimal digits of the last commit
# that touched the paths (relative to Orvessa's own source folder), or to "0000000" outside a checkout.
# git runs in that folder, not in CMAKE_SOURCE_DIR: built as a subproject, the top folder is another project's.
find_package(Git QUIET)

function(kv_git_revision var)
    set(revision "0000000")
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%H -- ${ARGN}
            WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..
            OUTPUT_VARIABLE out
            ERROR_QUIET
            RESULT_VARIABLE rc
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
            string(LENGTH "${out}" length)
            if(length GREATER_EQUAL 7)
                string(SUBSTRING "${out}" 0 7 revision)
            endif()
        endif()
    endif()
    set(${var} "${revision}" PARENT_SCOPE)
endfunction()
