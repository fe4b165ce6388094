// A fresh temporary folder as the working directory, for tests of code that
// works relative to it (drives, the loader's search). The previous working
// directory comes back and the folder is removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zavtest {

class WorkingFolder {
  public:
    ~WorkingFolder() { leave(); }

    // Makes the folder (named prefix + six random characters, under $TMPDIR or
    // /tmp) and enters it; false if either fails.
    bool enter(const char* prefix) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) return false;
        path_ = buf.data();
        previous_ = cwd;
        return chdir(path_.c_str()) == 0;
    }

    // The tablet's layout: app/native (rom://), data (ram://), shared (rst://).
    static bool makeTabletLayout() {
        for (const char* d : {"app", "app/native", "data", "shared"})
            if (mkdir(d, 0770) != 0) return false;
        return true;
    }

    // Goes back and removes the folder; false if the previous directory cannot be entered.
    bool leave() {
        if (path_.empty()) return true;
        bool back = chdir(previous_.c_str()) == 0;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        path_.clear();
        return back;
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_, previous_;
};

}  // namespace zavtest
