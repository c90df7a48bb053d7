# Fails when game code includes SDL or libsndfile: only kit/, tools/ and the kit's own tests and
# benchmarks may reach the platform directly. Every build runs it over the source tree:
#   cmake -DKELVARO_CHECK_ROOT=<folder> -P cmake/platform_check.cmake
set(CMAKE_SOURCE_DIR ${KELVARO_CHECK_ROOT})
file(GLOB_RECURSE KELVARO_GAME_FILES
  ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
  ${CMAKE_SOURCE_DIR}/screens/*.cpp ${CMAKE_SOURCE_DIR}/screens/*.h
  ${CMAKE_SOURCE_DIR}/input/*.cpp ${CMAKE_SOURCE_DIR}/input/*.h
  ${CMAKE_SOURCE_DIR}/rules/*.cpp ${CMAKE_SOURCE_DIR}/rules/*.h
  ${CMAKE_SOURCE_DIR}/render/*.cpp ${CMAKE_SOURCE_DIR}/render/*.h
  ${CMAKE_SOURCE_DIR}/assets/*.cpp ${CMAKE_SOURCE_DIR}/assets/*.h)
# Only the kit's own contract headers; the backends below kit/ may include the platform.
file(GLOB KELVARO_KIT_CONTRACT_HEADERS ${CMAKE_SOURCE_DIR}/kit/*.h)
list(APPEND KELVARO_GAME_FILES ${KELVARO_KIT_CONTRACT_HEADERS})
foreach(game_file IN LISTS KELVARO_GAME_FILES)
  file(STRINGS ${game_file} platform_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](SDL|sndfile)")
  if(platform_includes)
    message(FATAL_ERROR "${game_file} includes the platform directly (${platform_includes}); "
                        "game code reaches SDL and libsndfile only through kit/*.h")
  endif()
endforeach()
