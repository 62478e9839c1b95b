#pragma once
// The benchmark steps: the program's own parts, timed on the UI thread.

#include <atomic>
#include <string>

namespace fake {

// When the process's latest thread began running (DllMain sees every thread start). A call or a
// served request starts one thread of its own; its start splits the time of that call or request
// into Wine's thread start and what the program does on the new thread and back on the UI thread.
extern std::atomic<double> last_thread_start_ms;

// `count` requests for `uri` one after the other; the mean time of one, from the event to the answer.
void bench_requests(const std::wstring& uri, int count);
// What starting a thread costs here (Wine makes it dear).
void bench_thread_start(int count);
// `count` messages, each sent when the script answering the previous one ran.
void bench_calls(const std::wstring& source, const std::wstring& text, int count);
// `count` messages at once; the time until every one's script ran.
void bench_burst(const std::wstring& source, const std::wstring& text, int count);

}  // namespace fake
