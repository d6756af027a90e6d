// The three messages as the user must see them: the tests' own copy, kept
// apart from the program's so that each checks the other.
#pragma once

#include <string>

namespace orvane::testing {

// In the message box, with CR LF between the two lines of A and B.
inline const std::string kMessageA =
    "No command line information was providede.\r\n"
    "Please read the 'Readme.txt' file, Section II-C for further information...Ending";
inline const std::string kMessageB =
    "The file you specified in the command line does not exist...did you give the "
    "correct and full path of file?\r\n"
    "Please refer to section II-C of the 'Readme.txt' file...Ending";
inline const std::string kMessageC =
    "That file you specified did not even contain 1 line of data...who you trying to "
    "fool? :)...Ending";

// The same on standard error: LF for CR LF, and a final LF.
inline std::string OnStandardError(const std::string& message) {
  std::string shown;
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (message.compare(at, 2, "\r\n") != 0) shown += message[at];
  }
  return shown + '\n';
}

}  // namespace orvane::testing
