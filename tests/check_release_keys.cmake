# Runs the configure-time check of pinned release keys on VALUE (the keys separated
# by ',' here, since a ';' would split the test's command line): cmake -P fails
# exactly when configuring with those keys would.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release_keys.cmake)
string(REPLACE "," ";" keys "${VALUE}")
vostrel_check_release_keys("${keys}")
