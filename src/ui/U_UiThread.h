#pragma once

#include <cstddef>
#include <functional>

// Hand-overs from worker threads to the UI thread. A worker's call is queued and the worker waits until
// the UI thread has run it; an error it raises is passed back to the worker. On the UI thread (or when
// no application object exists) the call runs at once. Queued calls run one at a time, in order, even
// when one of them opens a modal dialog with its own event loop.
bool IsUiThread();
void RunOnUiThread(const std::function<void()>& Call);

// Runs the queued calls now; on the UI thread only.
void ServeUiCalls();

// Runs Work on a helper thread while the UI thread keeps serving hand-overs, so work that waits for
// worker threads cannot deadlock with a worker that waits for the UI thread. Returns when Work ends;
// an error it raises is passed on. From the UI thread; elsewhere Work simply runs.
void RunServingUiCalls(const std::function<void()>& Work);

// Calls waiting for the UI thread; for tests that need two questions pending at once.
std::size_t PendingUiCalls();
