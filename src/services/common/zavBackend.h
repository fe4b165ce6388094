// Choosing a device service's backend from its table, as SDL chooses its
// video and audio drivers: {name, available, create} rows, the headless or
// null one first (the default unless the service names another). The name comes from an environment variable
// or the device profile; an unknown name gives one line on standard error
// listing the valid names, and the default runs. A backend that is asked
// for but cannot run says, in one line, what was asked, why it cannot run
// and what runs instead.
#ifndef ZAV_SERVICES_COMMON_BACKEND_H
#define ZAV_SERVICES_COMMON_BACKEND_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

template <typename Ops>
struct zavBackend {
    const char* name;
    // 1 when the backend can run here; else 0 with *why saying why not.
    int (*available)(const char** why);
    const Ops* (*create)(void);
};

// The row to use for the name asked for (null or "" for the default).
// `service` names the service in the lines ("window", "audio", "events"),
// `setting` where the name came from ("ZAV_AUDIO_BACKEND"). The default is
// the first row unless `defaultName` names another (media defaults to its
// renderer); the first row is always the one that runs when an asked-for
// backend cannot, and neither it nor the default is asked whether it can
// run here: they run, and say so themselves when they cannot do the work.
template <typename Ops, size_t N>
const zavBackend<Ops>& zavBackendChoose(const char* service, const char* setting, const char* wanted,
                                        const zavBackend<Ops> (&table)[N], const char* defaultName = nullptr) {
    static_assert(N > 0, "a backend table has its dummy backend first");
    const zavBackend<Ops>& fallback = table[0];
    const zavBackend<Ops>* byDefault = &fallback;
    const zavBackend<Ops>* chosen = nullptr;
    for (const zavBackend<Ops>& row : table) {
        if (defaultName && strcmp(row.name, defaultName) == 0) byDefault = &row;
        if (wanted && strcmp(row.name, wanted) == 0) chosen = &row;
    }
    if (!wanted || !*wanted) return *byDefault;
    if (!chosen) {
        char names[256] = "";
        for (const zavBackend<Ops>& row : table) {
            if (names[0]) strncat(names, ", ", sizeof names - strlen(names) - 1);
            strncat(names, row.name, sizeof names - strlen(names) - 1);
        }
        fprintf(stderr, "%s: unknown backend \"%s\" in %s (valid: %s); %s runs\n", service, wanted, setting, names,
                byDefault->name);
        return *byDefault;
    }
    const char* why = "not available here";
    if (chosen != &fallback && chosen != byDefault && !chosen->available(&why)) {
        fprintf(stderr, "%s: backend %s asked for in %s cannot run (%s); %s runs instead\n", service, chosen->name,
                setting, why ? why : "not available here", fallback.name);
        return fallback;
    }
    return *chosen;
}

// For a backend that was chosen but failed to start: the same one line.
inline void zavBackendStartFailed(const char* service, const char* name, const char* why, const char* instead) {
    fprintf(stderr, "%s: backend %s did not start (%s); %s runs instead\n", service, name, why ? why : "no reason given",
            instead);
}

#endif
