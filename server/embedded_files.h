// The files of the web page the server has built in: nothing on disk is ever served.
#pragma once
#include <string_view>

struct EmbeddedFile {
    std::string_view mediaType;
    std::string_view bytes;
};

// The file for a decoded request path ("/" is the page itself); nullptr when there is none.
const EmbeddedFile* findEmbeddedFile(std::string_view path);
