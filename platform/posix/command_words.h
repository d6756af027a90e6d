// Splits a list entry's command into the words of a program's argument
// vector, quoted the way a POSIX shell quotes them, without running a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane::platform::posix {

// Blanks (space, tab) separate words. A backslash keeps the next character as
// it is; single quotes keep everything up to the next single quote; double
// quotes keep everything up to the next double quote, except that a backslash
// there escapes only '$', '`', '"' and '\'. Quoted parts and plain parts run
// together into one word. Nothing is expanded: '$', '~', '*', ';', '>' and the
// like are ordinary characters.
//
// Fails with `invalid_argument` on an unbalanced quote, a trailing backslash,
// a NUL byte (no program can receive it), or a command without any word;
// `why`, when given, then says which.
Result<std::vector<std::string>> SplitCommandWords(std::string_view command,
                                                   std::string* why = nullptr);

}  // namespace orvane::platform::posix
