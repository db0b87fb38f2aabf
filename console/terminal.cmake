# The terminal host: the emulated PC in the user's terminal. Included by
# console/CMakeLists.txt. terminfo (ncurses' tinfo) is used only to look up
# the terminal's colour count.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TARNWELL_TINFO QUIET IMPORTED_TARGET tinfo)
endif()

add_library(tarnwell_terminal_writer STATIC terminal_writer.cpp terminal_input.cpp)
target_link_libraries(tarnwell_terminal_writer PUBLIC tarnwell_console)

add_library(tarnwell_terminal_host OBJECT terminal_host.cpp terminal_terminfo.cpp)
target_link_libraries(tarnwell_terminal_host PUBLIC tarnwell_terminal_writer tarnwell_console)
if(TARGET PkgConfig::TARNWELL_TINFO)
  target_link_libraries(tarnwell_terminal_host PUBLIC PkgConfig::TARNWELL_TINFO)
else()
  find_library(TARNWELL_TINFO_LIBRARY NAMES tinfo ncursesw ncurses REQUIRED)
  target_link_libraries(tarnwell_terminal_host PUBLIC ${TARNWELL_TINFO_LIBRARY})
endif()

# The speaker's sound output, once it exists (checked when the build is
# generated, so the order the two files are included in does not matter);
# until then tones are not heard.
set(speaker_audio_exists "$<TARGET_EXISTS:tarnwell_speaker_audio>")
target_link_libraries(tarnwell_terminal_host PUBLIC "$<${speaker_audio_exists}:tarnwell_speaker_audio>")
target_compile_definitions(tarnwell_terminal_host PRIVATE "$<${speaker_audio_exists}:TARNWELL_SPEAKER_AUDIO>")
