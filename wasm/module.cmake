# The web engine, in a build of its own with emcc: the composition (raster/, text/ without
# fontconfig, files/, imagefiles/, banner/), the query reader of the server and the script's API,
# over the libraries that wasm/deps built in SIGBAR_WEB_LIBRARIES.
if(NOT SIGBAR_WEB_LIBRARIES)
  message(FATAL_ERROR "SIGBAR_WEB_LIBRARIES: the prefix of the WebAssembly libraries (wasm/deps/build_deps.sh)")
endif()
set(prefix ${SIGBAR_WEB_LIBRARIES})
# The engine's own code runs at every key: -O2 makes a banner about twice as fast (compose, pixels
# and PNG 0.6 to 0.35 ms in Chromium) for 16 KB gzip; its libraries stay small (-Oz), and so does
# the module as linked.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# The libraries as the folders' CMake files name them. HarfBuzz's own CMake config and .pc do not
# fit a static WebAssembly build (a wrong include folder, threads), so each is named here.
function(web_library name archive)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${prefix}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES "${ARGN}")
endfunction()
web_library(ZLIB::ZLIB libz.a ${prefix}/include)
web_library(PNG::PNG libpng16.a ${prefix}/include)
set_property(TARGET PNG::PNG APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
web_library(PkgConfig::LIBDEFLATE libdeflate.a ${prefix}/include)
web_library(PkgConfig::FREETYPE libfreetype.a ${prefix}/include/freetype2)
set_property(TARGET PkgConfig::FREETYPE APPEND PROPERTY INTERFACE_LINK_LIBRARIES PNG::PNG)
web_library(PkgConfig::HARFBUZZ libharfbuzz.a ${prefix}/include/harfbuzz)
set_property(TARGET PkgConfig::HARFBUZZ APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::FREETYPE)
web_library(PkgConfig::FRIBIDI libfribidi.a ${prefix}/include/fribidi)
set(SIGBAR_TEXT_NO_FONTCONFIG ON)

include(cmake/folder_library.cmake)
add_subdirectory(raster)
add_subdirectory(text)
add_subdirectory(files)
add_subdirectory(imagefiles)
add_subdirectory(banner)

add_executable(sigbar-engine wasm/engine_api.cpp server/routes.cpp)
target_include_directories(sigbar-engine PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(sigbar-engine PRIVATE sigbar_banner)
# A module the page instantiates (SigbarEngine()), for browsers only, with no file system; memory
# grows as fonts are given.
target_link_options(sigbar-engine PRIVATE -Oz -sENVIRONMENT=web -sFILESYSTEM=0 -sMODULARIZE=1
  -sEXPORT_NAME=SigbarEngine -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_RUNTIME_METHODS=[UTF8ToString,stringToUTF8,lengthBytesUTF8]
  -sEXPORTED_FUNCTIONS=[_malloc,_free])
