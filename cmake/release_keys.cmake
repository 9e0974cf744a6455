# Checks the release keys a build pins before anything is compiled: 1 to 4 minisign
# public keys separated by ';', each the 56-character base64 line of 42 bytes that
# start with "Ed" (so the line starts with "RW" and a third character from Q to T),
# and no two with the same key id.
function(vostrel_check_release_keys keys)
    if(keys STREQUAL "")
        return()
    endif()
    set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    list(LENGTH keys count)
    if(count GREATER 4)
        message(FATAL_ERROR "VOSTREL_RELEASE_KEYS: at most 4 keys may be pinned, not ${count}.")
    endif()
    set(ids "")
    foreach(key IN LISTS keys)
        string(LENGTH "${key}" length)
        if(NOT length EQUAL 56 OR NOT key MATCHES "^RW[QRST][A-Za-z0-9+/]*$")
            message(FATAL_ERROR "VOSTREL_RELEASE_KEYS: not a minisign public key: '${key}'")
        endif()
        # The key id is bytes 2 to 9: the bits of characters 2 to 12 and the top two
        # bits of character 13 (characters 0, 1 and the top of 2 are "Ed" itself).
        string(SUBSTRING "${key}" 2 11 id)
        string(SUBSTRING "${key}" 13 1 last)
        string(FIND "${alphabet}" "${last}" value)
        math(EXPR top "${value} >> 4")
        set(id "${id}${top}")
        if(id IN_LIST ids)
            message(FATAL_ERROR "VOSTREL_RELEASE_KEYS: two keys have the same key id: '${key}'")
        endif()
        list(APPEND ids "${id}")
    endforeach()
endfunction()

# Pins KEYS (as vostrel_check_release_keys takes them) in TARGET, which compiles
# src/source/release_keys.cpp: checks them, writes them into the header that file
# reads, pinned_release_keys.h in BINARY_DIR/release_keys, and puts that folder on
# the target's include path. A header, because a compile definition cannot carry
# them: CMake splits a definition's value at every ';', the keys' separator. The
# header is rewritten only when the keys change, so pinning others recompiles just
# release_keys.cpp. The launcher's build and the test build of several pinned keys
# (tests/tool/pinned_keys_build) both pin through here.
function(vostrel_pin_release_keys target keys)
    vostrel_check_release_keys("${keys}")
    set(VOSTREL_PINNED_RELEASE_KEYS "${keys}")
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/release_keys")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pinned_release_keys.h.in"
                   "${folder}/pinned_release_keys.h" @ONLY)
    target_include_directories(${target} PRIVATE "${folder}")
endfunction()
