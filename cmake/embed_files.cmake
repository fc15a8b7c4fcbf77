# Writes a C++ file holding the page's files as string literals, for web/embedded_files.h; with
# GZIP_DIR, each file's gzip form NAME.gz from there beside it, where it is smaller.
# cmake -DOUTPUT=FILE.cpp -DSOURCE_DIR=DIR [-DGZIP_DIR=DIR] -DFILES=a.html,b.css,... -P embed_files.cmake
# Every byte is written as \xHH, so no escape can run into the next character.
if(NOT OUTPUT OR NOT SOURCE_DIR OR NOT FILES)
  message(FATAL_ERROR "embed_files.cmake needs OUTPUT, SOURCE_DIR and FILES")
endif()
string(REPLACE "," ";" FILES "${FILES}")

# By the name's ending. (A type holds a ";", which a CMake list would split at.)
function(content_type_of name result)
  get_filename_component(ending "${name}" LAST_EXT)
  if(ending STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ending STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ending STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ending STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ending STREQUAL ".png")
    set(type "image/png")
  else()
    message(FATAL_ERROR "no content type for ${name}: add its ending to cmake/embed_files.cmake")
  endif()
  set(${result} "${type}" PARENT_SCOPE)
endfunction()

# The bytes of a file as a C++ string literal, 32 bytes a line, each byte as \xHH.
function(string_literal path result)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  set(literal "")
  if(hex_length EQUAL 0)
    set(literal "\n     \"\"")
  else()
    math(EXPR last_line "${hex_length} - 1")
    foreach(start RANGE 0 ${last_line} 64)
      string(SUBSTRING "${hex}" ${start} 64 line)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" line "${line}")
      string(APPEND literal "\n     \"${line}\"")
    endforeach()
  endif()
  set(${result} "${literal}" PARENT_SCOPE)
endfunction()

set(code "// Written by cmake/embed_files.cmake from the files in web/; do not edit.\n")
string(APPEND code "#include \"embedded_files.h\"\n\nnamespace sigbar {\nnamespace {\nusing namespace std::string_view_literals;\n\n")
string(APPEND code "constexpr EmbeddedFile files[] = {\n")
foreach(name IN LISTS FILES)
  content_type_of("${name}" type)
  string_literal("${SOURCE_DIR}/${name}" literal)
  set(compressed "\n     \"\"")
  if(GZIP_DIR)
    file(SIZE "${SOURCE_DIR}/${name}" plain_size)
    file(SIZE "${GZIP_DIR}/${name}.gz" gzip_size)
    if(gzip_size LESS plain_size)
      string_literal("${GZIP_DIR}/${name}.gz" compressed)
    endif()
  endif()
  string(APPEND code "    {\"/${name}\"sv, \"${type}\"sv,${literal}sv,${compressed}sv},\n")
endforeach()
string(APPEND code "};\n}  // namespace\n\n")
string(APPEND code [=[std::span<const EmbeddedFile> embeddedFiles() { return files; }

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const EmbeddedFile& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

}  // namespace sigbar
]=])

file(WRITE "${OUTPUT}" "${code}")
