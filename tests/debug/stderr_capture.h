// Captures what is written to file descriptor 2 while it lives.
#ifndef TESTS_DEBUG_STDERR_CAPTURE_H
#define TESTS_DEBUG_STDERR_CAPTURE_H

#include <string>

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    // Everything written so far.
    std::string text();

private:
    int saved_;
    int file_;
};

#endif
