# A static library made of one source folder. Its users see that folder's headers, as
# "folder/header.h", and those of the libraries it links, nothing else: an include of a folder
# the library does not link fails to compile.
function(sigbar_folder_library name folder)
  add_library(${name} STATIC ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
endfunction()
