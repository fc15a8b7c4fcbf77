#include "embedded_files.h"

// No page is built in yet: every path that is not a route is not found.
const EmbeddedFile* findEmbeddedFile(std::string_view) { return nullptr; }
