# Runs the configure-time check of the official host on VALUE: cmake -P fails
# exactly when configuring with that host would.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/official_host.cmake)
vostrel_check_official_host("${VALUE}")
