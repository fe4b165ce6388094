// zavpack: links nothing itself; turns a linked ARM ELF executable into a
// signed application image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zavPacker.h"

using namespace zavtool;

static void Usage() {
  fprintf(stderr,
          "usage: zavpack [options] INPUT.elf -o OUTPUT.zav\n"
          "  --key FILE           private RSA key (PEM) to sign with; without it the image is unsigned\n"
          "  --icf FILE           embed this configuration text\n"
          "  --compress KIND      none, zlib, gzip or lzma (whole file)\n"
          "  --split              code and data in separate blocks\n"
          "  --extra FILE         append an extra section\n"
          "  --version M.N.R      runtime version the image is built for (default 4.34.1)\n"
          "  --early-version N    write the early version form 1.N instead\n"
          "  --arch N             processor architecture number (default 12, ARM7)\n"
          "  --fpu 0|1            floating-point unit required (default 1)\n"
          "  --ext-length N       length word of the extended header (default 8)\n"
          "  --gap N              N filler bytes before the configuration\n"
          "  --allow-unknown      keep imports the runtime does not export (for tests)\n");
}

// Collects the options, reads the input files, packs, then writes. Status 2 means a bad command
// line and 1 a failure while reading, packing or writing.
int main(int argc, char** argv) {
  PackOptions opt;
  std::string in, out, err, icfPath, extraPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances the loop's own index, so the value is not seen again as an option. It exits on a
    // missing value, so callers need no null check.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "zavpack: %s needs a value\n", a.c_str());
        exit(2);
      }
      return argv[++i];
    };
    // Base 0 accepts decimal, 0x hex and octal with a leading 0: "0x10" is 16 and "010" is 8.
    // Empty text and trailing characters, as in "12x", are refused.
    auto number = [&](const char* s) {
      char* end;
      unsigned long v = strtoul(s, &end, 0);
      if (*s == 0 || *end) {
        fprintf(stderr, "zavpack: %s: bad number '%s'\n", a.c_str(), s);
        exit(2);
      }
      return uint32_t(v);
    };
    if (a == "-o") out = next();
    else if (a == "--key") opt.privateKeyPath = next();
    else if (a == "--icf") icfPath = next();
    else if (a == "--extra") extraPath = next();
    else if (a == "--split") opt.split = true;
    else if (a == "--allow-unknown") opt.allowUnknownImports = true;
    else if (a == "--compress") {
      if (!ParseCompression(next(), &opt.compression)) {
        // next() has already moved i, so argv[i] is the rejected value here, not the option.
        fprintf(stderr, "zavpack: unknown compression '%s'\n", argv[i]);
        return 2;
      }
    } else if (a == "--version") {
      if (sscanf(next(), "%d.%d.%d", &opt.major, &opt.minor, &opt.revision) != 3 || opt.major < 1 ||
          opt.major > 255 || opt.minor < 0 || opt.minor > 255 || opt.revision < 0 || opt.revision > 255) {
        fprintf(stderr, "zavpack: --version wants MAJOR.MINOR.REVISION, each 0-255, major at least 1\n");
        return 2;
      }
    } else if (a == "--early-version") {
      opt.earlyVersion = true;
      opt.earlyMinor = int(number(next()) & 0xFF);
    } else if (a == "--arch") opt.architecture = int(number(next()) & 0xFF);
    else if (a == "--fpu") opt.fpu = int(number(next()) & 0xFF);
    else if (a == "--ext-length") opt.extendedLength = number(next());
    else if (a == "--gap") opt.gap = number(next());
    else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "zavpack: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    } else if (in.empty()) in = a;
    else {
      Usage();
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    Usage();
    return 2;
  }
  // Checked before packing, because PackElf allocates this many bytes.
  if (opt.gap > (1u << 20) || opt.extendedLength > (1u << 20)) {
    fprintf(stderr, "zavpack: --gap and --ext-length are limited to 1 MiB\n");
    return 2;
  }
  Bytes elf;
  // Evaluation stops at the first file that fails, so err describes that one. Optional files are
  // read just when a path was given.
  if (!ReadFile(in, &elf, &err) || (!icfPath.empty() && !ReadFile(icfPath, &opt.icf, &err)) ||
      (!extraPath.empty() && !ReadFile(extraPath, &opt.extra, &err))) {
    fprintf(stderr, "zavpack: %s\n", err.c_str());
    return 1;
  }
  // Follows from the option being given, not from the contents: an empty file still sets the flag,
  // with a size of 0.
  opt.extraFlag = !extraPath.empty();
  PackResult r;
  if (!PackElf(elf, opt, &r, &err)) {
    fprintf(stderr, "zavpack: %s: %s\n", in.c_str(), err.c_str());
    return 1;
  }
  // Reached after packing has succeeded, so a rejected executable leaves an existing output file
  // untouched.
  if (!WriteFile(out, r.image, &err)) {
    fprintf(stderr, "zavpack: %s\n", err.c_str());
    return 1;
  }
  // A missing key is a warning, not an error: the image has been written and the status stays 0.
  if (opt.privateKeyPath.empty())
    fprintf(stderr, "zavpack: warning: %s is unsigned and the runtime refuses it; sign it with --key PRIVATE.pem\n",
            out.c_str());
  return 0;
}
