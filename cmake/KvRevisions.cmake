# Source revisions of the build's components, read from git at configure time.
# kv_git_revision(<var> <paths...>) sets <var> to the first seven hexadecimal digits of the last commit
# that touched the paths, or to "0000000" outside a checkout.
find_package(Git QUIET)

function(kv_git_revision var)
    set(revision "0000000")
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%H -- ${ARGN}
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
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
