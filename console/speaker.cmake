# The PC speaker as sound: included by console/CMakeLists.txt.

# The renderer is pure (no device): the tests and the benchmark drive it
# synchronously, the audio output from its callback.
add_library(tarnwell_speaker_render STATIC speaker_render.cpp)

# Reading the speaker's steps and tones back from samples: tests and benchmark.
add_library(tarnwell_speaker_measure STATIC speaker_measure.cpp)

# The sound card through SDL2's audio subsystem, for the terminal host.
find_package(SDL2 CONFIG QUIET)
if(NOT TARGET SDL2::SDL2)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  add_library(SDL2::SDL2 ALIAS PkgConfig::SDL2)
endif()
add_library(tarnwell_speaker_audio STATIC speaker_audio.cpp)
target_link_libraries(tarnwell_speaker_audio
  PUBLIC tarnwell_speaker_render
  PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
