# A static library made of one source folder. Its users see that folder's headers, as
# "folder/header.h", and those of the libraries it links, nothing else: an include of a folder
# the library does not link fails to compile.
#   sigbar_folder_library(NAME FOLDER SOURCES... [HEADERS PUBLIC_HEADERS...])
# With HEADERS, only those headers are seen from outside; the folder's other headers are its own
# (its sources include them by their bare names), and only the target NAME_internals, for the
# library's own tests, sees them as "folder/header.h".
function(sigbar_folder_library name folder)
  cmake_parse_arguments(PARSE_ARGV 2 library "" "" "HEADERS")
  add_library(${name} STATIC ${library_UNPARSED_ARGUMENTS})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  # Made anew each time: a build folder configured before may hold other links (removing a link
  # never touches what it points to).
  file(REMOVE_RECURSE ${root}/${folder})
  if(library_HEADERS)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS library_HEADERS)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
    set(internal_root ${PROJECT_BINARY_DIR}/include-internal/${folder})
    file(MAKE_DIRECTORY ${internal_root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${internal_root}/${folder} SYMBOLIC)
    add_library(${name}_internals INTERFACE)
    target_include_directories(${name}_internals INTERFACE ${internal_root})
    target_link_libraries(${name}_internals INTERFACE ${name})
  else()
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# A folder library whose every function is declared in a header or kept to its own file (an
# anonymous namespace), checked by the compiler; with SIGBAR_WERROR, as the test builds set it, any
# warning in such a folder stops the build. Off by default, so that a newer compiler's new warning
# never stops a user's build.
option(SIGBAR_WERROR "Stop the build at any warning in the folder libraries kept free of them" OFF)
function(sigbar_warnings_kept_clean name)
  target_compile_options(${name} PRIVATE $<IF:$<CXX_COMPILER_ID:GNU>,-Wmissing-declarations,-Wmissing-prototypes>
    $<$<BOOL:${SIGBAR_WERROR}>:-Werror>)
endfunction()
