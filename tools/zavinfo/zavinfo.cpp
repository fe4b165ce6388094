// zavinfo: prints an application image's fields and says whether the
// runtime would load it (exit status 0) or refuse it (1).
#include <cstdio>
#include <string>

#include "zavImageInfo.h"

using namespace zavtool;

int main(int argc, char** argv) {
  std::string path, key, err;
#ifdef ZAV_DEFAULT_PUBLIC_KEY
  // A key built in at compile time is just the starting value; --key replaces it.
  key = ZAV_DEFAULT_PUBLIC_KEY;
#endif
  bool relocs = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A --key with no value after it matches no branch and ends in the usage message.
    if (a == "--key" && i + 1 < argc) key = argv[++i];
    else if (a == "--relocs") relocs = true;
    else if (a[0] != '-' && path.empty()) path = a;
    else {
      fprintf(stderr, "usage: zavinfo [--key PUBLIC.pem] [--relocs] IMAGE.zav\n");
      return 2;
    }
  }
  if (path.empty()) {
    fprintf(stderr, "usage: zavinfo [--key PUBLIC.pem] [--relocs] IMAGE.zav\n");
    return 2;
  }
  Bytes f, keyText;
  // Read here so that an unreadable key stops with status 2; the inspection itself is given the
  // path.
  if (!key.empty() && !ReadFile(key, &keyText, &err)) {
    fprintf(stderr, "zavinfo: --key: %s\n", err.c_str());
    return 2;
  }
  if (!ReadFile(path, &f, &err)) {
    fprintf(stderr, "zavinfo: %s\n", err.c_str());
    return 2;
  }
  ImageInfo info = InspectImage(f, key);
  fputs(FormatImageInfo(info, relocs).c_str(), stdout);
  // The report is printed in both cases; status 2 is kept for usage and file errors.
  return info.Refused() ? 1 : 0;
}
