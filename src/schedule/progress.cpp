/*
 * Holds the one progress record and the one listener that the header's inline reports work on.
 */
#include "schedule/progress.h"

namespace progress_detail {
Progress g_progress;
ProgressListener g_listener = nullptr;
}  // namespace progress_detail

void set_progress_listener(ProgressListener listener) {
    progress_detail::g_listener = listener;
}

const Progress& progress() {
    return progress_detail::g_progress;
}

void progress_started(const subjects& allocation) {
    Progress& p = progress_detail::g_progress;
    // Drops the days and answers of an earlier campaign.
    p = Progress{};
    p.started = true;
    p.allocation = allocation;
}
