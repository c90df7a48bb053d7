# The include checks of every build, run over the source tree before any game code is compiled:
#   cmake -DKELVARO_CHECK_ROOT=<folder> -P cmake/platform_check.cmake
# The platform: game code reaches SDL, libsndfile, ENet, libmosquitto and the system's sockets only
# through the kit's contract headers (kit/*.h); only the kit's backends, tools/ and the kit's own
# tests and benchmarks include them.
# The layers: a game folder's files include, with #include "<folder>/...", only their own folder
# and the folders of its row below, so dependencies run one way; tools/, bench/ and tests/ may
# include anything. Every refusal is named (file and include) before the check fails.
cmake_minimum_required(VERSION 3.25)
set(root ${KELVARO_CHECK_ROOT})

# The layer table: each game folder and the other folders it may include.
set(game_folders kit assets rules input config match cpu render screens net app)
set(may_include_kit "")
set(may_include_assets kit)
set(may_include_rules kit assets)
set(may_include_input kit rules)  # it fills the rules' player commands
set(may_include_config kit input)  # the player's key bindings kept in a file
set(may_include_match kit assets rules render)  # the match step draws as it steps
set(may_include_cpu kit assets rules match)
set(may_include_render kit assets rules)
set(may_include_screens kit assets rules input config match cpu net render)
# The online link, protocol and rollback sit below the screens: the online screen drives them.
set(may_include_net kit assets rules match)
set(may_include_app kit assets rules input config match cpu net render screens)

# The platform's headers, by the start of their include names: SDL and its add-ons, libsndfile,
# ENet, and the sockets and interface lists the network sits on.
set(platform_headers "SDL|sndfile|enet/|sys/socket\\.h|netinet/|arpa/|netdb\\.h|ifaddrs\\.h")
string(APPEND platform_headers "|net/if\\.h")
# The match server's MQTT client library.
string(APPEND platform_headers "|mosquitto")

set(refusals "")
foreach(folder IN LISTS game_folders)
  file(GLOB_RECURSE folder_files ${root}/${folder}/*.cpp ${root}/${folder}/*.h)
  foreach(game_file IN LISTS folder_files)
    file(RELATIVE_PATH shown ${root} ${game_file})
    # The platform rule covers every game folder but the kit's backends below kit/.
    if(NOT folder STREQUAL "kit" OR shown MATCHES "^kit/[^/]+$")
      file(STRINGS ${game_file} platform_includes
           REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${platform_headers})")
      if(platform_includes)
        string(REPLACE ";" ", " platform_includes "${platform_includes}")
        list(APPEND refusals "${shown} includes the platform directly (${platform_includes}): \
game code reaches the platform only through kit/*.h")
      endif()
    endif()
    file(STRINGS ${game_file} folder_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(include_line IN LISTS folder_includes)
      string(REGEX MATCH "\"([^\"]*)\"" quoted "${include_line}")
      set(included ${CMAKE_MATCH_1})
      string(REGEX MATCH "^[^/]*" included_folder "${included}")
      if(included_folder STREQUAL folder OR included_folder IN_LIST may_include_${folder})
        continue()
      endif()
      string(REPLACE ";" ", " allowed "${may_include_${folder}}")
      if(allowed STREQUAL "")
        set(allowed "nothing of the game")
      endif()
      list(APPEND refusals "${shown}: #include \"${included}\" breaks the layers: ${folder}/ may \
include only ${allowed}")
    endforeach()
  endforeach()
endforeach()

# One plain line per refusal (a notice is not re-wrapped), then the failure.
foreach(refusal IN LISTS refusals)
  message(NOTICE "${refusal}")
endforeach()
if(refusals)
  list(LENGTH refusals refusal_count)
  message(FATAL_ERROR "${refusal_count} include(s) refused, each named above")
endif()
