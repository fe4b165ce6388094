/*
 * Points file descriptor 2 at an already unlinked temporary file for the object's lifetime, and
 * reads it back with pread, which leaves the shared write position alone so that capturing can go
 * on.
 */
#include "stderr_capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

StderrCapture::StderrCapture() {
    fflush(stderr);
    char name[] = "/tmp/zav-stderr-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(file_);
}

std::string StderrCapture::text() {
    fflush(stderr);
    std::string out;
    char buf[4096];
    off_t pos = 0;
    ssize_t n;
    while ((n = pread(file_, buf, sizeof buf, pos)) > 0) {
        out.append(buf, (size_t)n);
        pos += n;
    }
    return out;
}
