#pragma once
// Work that may block on the outside world (a printer that does not answer) runs
// on a thread of its own while the calling thread keeps its events flowing.

#include <functional>

// Runs work on a thread of its own and waits for it. Meanwhile the calling
// thread's events are handled (windows repaint, timers fire) but no user input,
// so nothing else starts. What the work throws is raised here. The work must
// end by itself (bound its waits).
void RunOffThread(const std::function<void()> &work);
