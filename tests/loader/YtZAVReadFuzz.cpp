// The image reader on arbitrary bytes. Signatures are accepted so that the
// relocation and binding code is reached; every refusal must be a message
// (or a silent allocation failure), never a crash or a write out of bounds.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "loader/YtZAV.h"
#include "loader/zavExportTable.h"
#include "zavTestImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zavtest::Harness* h = [] {
        zavtest::Harness* harness = new zavtest::Harness();
        harness->acceptAnySignature = true;
        harness->allocationLimit = 1u << 20;
        // The real export names, with functions after the code block (every
        // third a Thumb function, some with bit 1 set).
        std::vector<std::string> names;
        std::vector<uint32_t> functions;
        for (int k = 0; k < ZAV_EXPORT_COUNT; k++) {
            names.push_back(g_zavExportNames[k]);
            functions.push_back(0x100 + 6 * (uint32_t)k + (k % 3 == 0 ? 1 : 0));
        }
        harness->setExports(names, functions);
        return harness;
    }();
    h->live = 0;
    h->allocations = 0;
    h->refused = 0;
    // The first byte picks the processor and whether thunks are on.
    uint8_t mode = size ? data[0] : 0;
    h->architecture = (mode & 3) == 0 ? 12 : (mode & 3) - 1;
    h->thunks = (mode >> 2) & 1;
    zavtest::Bytes file(data + (size ? 1 : 0), data + size);
    YtZAV* zav = h->read(file);
    if (!zav && h->messages.empty() && h->refused == 0) abort();  // refused without saying why
    YtZAVDelete(zav);
    if (h->live != 0) abort();  // something leaked
    return 0;
}
