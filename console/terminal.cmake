# The terminal host: included by console/CMakeLists.txt.
add_library(tarnwell_terminal_host OBJECT terminal_host.cpp)
target_link_libraries(tarnwell_terminal_host PUBLIC tarnwell_console)
