# Every dependency is checked here, and a missing one names the Debian
# package that provides it. scripts/install-deps.sh installs them all.

# Reports a missing dependency at once and keeps its packages for the
# summary at the end, so that one run names everything to install.
function(reportMissing text packages)
  set_property(GLOBAL APPEND_STRING PROPERTY missingPackages " ${packages}")
  message(SEND_ERROR "${text}")
endfunction()

function(requireHeader header package)
  find_path(found_${package} ${header})
  if(NOT found_${package})
    reportMissing("Missing ${header}: install the Debian package ${package}" ${package})
  endif()
endfunction()

function(requireLibrary var name package)
  find_library(${var} NAMES ${name})
  if(NOT ${var})
    reportMissing("Missing library ${name}: install the Debian package ${package}" ${package})
  endif()
endfunction()

find_package(PkgConfig)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "Missing pkg-config: install the Debian package pkg-config")
endif()

find_package(Threads REQUIRED)

find_package(OpenGL QUIET COMPONENTS OpenGL)
if(NOT OpenGL_OpenGL_FOUND)
  reportMissing("Missing OpenGL: install the Debian package libgl-dev" libgl-dev)
endif()

pkg_check_modules(GLFW3 QUIET glfw3>=3.4)
if(NOT GLFW3_FOUND)
  reportMissing("Missing GLFW 3.4: install libglfw3-dev 3.4 from trixie (scripts/install-deps.sh)"
                "libglfw3-dev(3.4,trixie)")
endif()

# The main loop sleeps on GLFW's connection to the window system, and on
# Wayland lumenvas reads the compositor's seat itself (touch).
pkg_check_modules(LIBX11 QUIET x11)
if(NOT LIBX11_FOUND)
  reportMissing("Missing Xlib: install the Debian package libx11-dev" libx11-dev)
endif()
pkg_check_modules(WAYLAND_CLIENT QUIET wayland-client)
if(NOT WAYLAND_CLIENT_FOUND)
  reportMissing("Missing the Wayland client library: install the Debian package libwayland-dev" libwayland-dev)
endif()
requireHeader(X11/extensions/Xrandr.h libxrandr-dev)  # named by GLFW's native header
# The Wayland tests give Weston a touch screen through a module of their own.
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(LIBWESTON QUIET libweston-10)
  if(NOT LIBWESTON_FOUND)
    reportMissing("Missing libweston 10: install the Debian package libweston-10-dev" libweston-10-dev)
  endif()
  # Programs the tests run: the board's kiosk compositor and the X server it needs.
  foreach(program IN ITEMS weston:weston cage:cage Xwayland:xwayland)
    string(REPLACE ":" ";" pair ${program})
    list(GET pair 0 name)
    list(GET pair 1 package)
    find_program(found_${name} ${name})
    if(NOT found_${name})
      reportMissing("Missing the program ${name}: install the Debian package ${package}" ${package})
    endif()
  endforeach()
endif()

requireHeader(nanovg.h libnanovg-dev)
requireHeader(nanovg_gl.h libnanovg-dev)
requireLibrary(NANOVG_LIBRARY libnanovg.a libnanovg-dev)
requireHeader(rapidjson/document.h rapidjson-dev)
requireHeader(nlohmann/json.hpp nlohmann-json3-dev)
requireHeader(boost/beast/websocket.hpp libboost-dev)
requireHeader(serial.h libcxx-serial-dev)
# libcxx-serial-dev:armhf cannot be installed beside the amd64 one (their
# generated documentation differs), so a cross build links the runtime
# library of libcxx-serial1:armhf by its file name.
if(CMAKE_CROSSCOMPILING)
  requireLibrary(CXX_SERIAL_LIBRARY libcxx-serial.so.1 libcxx-serial1)
else()
  requireLibrary(CXX_SERIAL_LIBRARY cxx-serial libcxx-serial-dev)
endif()

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  reportMissing("Missing GoogleTest: install the Debian packages libgtest-dev and libgmock-dev"
                "libgtest-dev libgmock-dev")
endif()
# The benchmarks run on this machine only, never in a cross build.
find_package(benchmark QUIET)
if(NOT benchmark_FOUND AND NOT CMAKE_CROSSCOMPILING)
  reportMissing("Missing Google Benchmark: install the Debian package libbenchmark-dev" libbenchmark-dev)
endif()

get_property(missingPackages GLOBAL PROPERTY missingPackages)
if(missingPackages)
  message(FATAL_ERROR "Missing dependencies:${missingPackages}\nRun scripts/install-deps.sh as root.")
endif()
