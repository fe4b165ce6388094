// Messages the runtime shows through its error dialog, collected for tests.
#ifndef ZAV_TESTS_MESSAGE_CAPTURE_H
#define ZAV_TESTS_MESSAGE_CAPTURE_H

#include <string>
#include <vector>

namespace zavtest {
// Every message shown since the last call, oldest first; clears the list.
std::vector<std::string> TakeMessages();
}  // namespace zavtest

#endif
