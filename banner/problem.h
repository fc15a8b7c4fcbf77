// One kind of problem for whatever is read from outside: settings, link tokens, request targets.
// The code is what a caller decides by; the words are for the user and start with the key they
// concern ("size must be from 1 to 7500 at 96 dpi, not 0").
#pragma once
#include <string>

namespace sigbar {

enum class ProblemCode {
    None,
    UnknownKey,  // a key no reader takes
    GivenTwice,  // a key given more than once
    BadValue,    // a value its key cannot take
    NotOffered,  // a value this place does not have (a server's fonts and sets)
    BadLink,     // a link token no server made, damaged, or too long
    NotFound,    // a request target that names nothing
    BadQuery,    // a query that cannot be read
};

struct Problem {
    ProblemCode code = ProblemCode::None;
    std::string key;  // empty when it concerns no one key
    std::string words;
    bool ok() const { return code == ProblemCode::None; }
};

}  // namespace sigbar
