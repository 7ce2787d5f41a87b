// What an interrupt does to the command while it writes: the temporary output is removed and the
// process ends as that signal ends it, so an interrupted write leaves nothing behind.
#pragma once

// Installs the handlers (SIGINT, SIGTERM and SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break
// and close) and makes a write past the file-size limit fail with an error instead of killing the
// process. Call once, before anything is written.
void RemoveOutputOnInterrupt();
